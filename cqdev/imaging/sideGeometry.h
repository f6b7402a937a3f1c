// Side geometry: the zeroed side record with its defaults, the choice of the placement routine and the
// sizes, pointers and counts of one document's placement.
#pragma once
#include <cstdint>

#include "sideRecord.h"

// Bytes per bulk read when the transfer block setting is 0 or below (it is then stored back).
constexpr int32_t kDefaultTransferBlock = 65536;
// Largest bulk read of one block; larger settings are cut to it (in whole lines).
constexpr int32_t kMaxTransferBlock = 4 << 20;

// A zeroed side record: both auto-extension flags 1, rotation 270. Null when memory runs out.
SideRecord* allocSideRecord();
// Completes the sizes, installs the placement routine and computes the offsets.
void setupSideGeometry(SideRecord* record);
// Block size, start and write pointers, skip and byte count of the record's next document; 1.
int computeSideOffsets(SideRecord* record);

// Bytes per bulk read for a setting (0 or below: 65536) and a line length: whole lines, at least one
// line, at most kMaxTransferBlock unless one line is longer; 0 for a line length of 0 or below.
int32_t transferBlockFor(int32_t setting, int32_t lineBytes);
// The frame the placement leaves below the picture: the main descriptor's frame width on a side cut to
// the document's size, else 0 (an uncut picture keeps its height and has no frame).
int placementFrame(const SideRecord& record);
// Bytes the placement buffer must hold for the longest picture of the record with a frame on every edge:
// the larger of transfer lines and maximum lines, times column height plus twice the frame width.
int64_t placementBufferBytes(const SideRecord& record);
