// The scan lines a cut side keeps: the lines between the document's start and end, aligned to a
// multiple of 4, 8 or 16 by the main descriptor's flags.
#pragma once
#include <cstdint>

// Aligns kept lines K between the margins start and end (lines before and after them): returns the
// aligned count L and moves the margins so that start + L + end stays start + K + end. Flags: 0x400 step
// 16, 0x200 step 8, else 4; 0x4000 shrink to the step below; 0x2000 round up, else to the nearer
// multiple; the change goes to the end margin with 0x1000, to the start margin with 0x800, else it is
// split.
int alignKeptLines(int kept, int& start, int& end, uint16_t flags);
// The lines kept of a side of total lines whose searches found the margins start and end (below 0:
// none): between 1 and total lines, aligned where the margins allow, with start + L + end = total and
// both margins at least 0. Margins that leave no line between them keep the whole side; an alignment
// that would keep no line is dropped. 0 for a side without lines.
int cutKeptLines(int total, int& start, int& end, uint16_t flags);
// The document part of a side: the margins found by findDocStart and findDocEnd over the first
// `searched` scan lines of columnBytes darkness bytes at data (at the side's along-track threshold), then
// cutKeptLines over `lines` lines. The kept count; its first line in start.
int cutSideLines(const uint8_t* data, int columnBytes, int searched, int lines, int planeIndex, int resolution,
                 uint16_t flags, int& start);
