// The placement routines: every scan line of a bucket becomes one column of the side's picture, its kept
// pixels the rows, starting at the start row that computeSideOffsets chose and stepping away from it.
// Each takes the record (a buffer slot), the data of one bucket and its byte count; 0 while the data
// still lies within the bytes to skip, else 1. The call that reaches the bytes to place sets the complete
// flag. A slot whose geometry does not fit its buffer (computeSideOffsets) is counted through without a
// byte written.
#pragma once
#include <cstdint>

#include "sideRecord.h"

// Inverted (255 - darkness), first scan line at the right edge, upward from row F.
int placeRot270Flip(SideRecord* record, const uint8_t* data, uint32_t bytes);
// Inverted, first scan line at the left edge, upward from row F.
int placeRot90(SideRecord* record, const uint8_t* data, uint32_t bytes);
// Inverted, first scan line at the left edge, downward from row K - 1 + F.
int placeRot90Flip(SideRecord* record, const uint8_t* data, uint32_t bytes);
// Copied, from the right edge; downward from row K - 1 + F without flip, upward from F with it.
int placeRot270Plain(SideRecord* record, const uint8_t* data, uint32_t bytes);
// Copied, from the left edge; upward from row F without flip, downward from K - 1 + F with it.
int placeRot90Plain(SideRecord* record, const uint8_t* data, uint32_t bytes);
// 2:1: two scan lines per column and two pixels per row, the inverted mean of each 2 x 2 block; from the
// right edge upward from row F.
int placeRot270FlipHalf(SideRecord* record, const uint8_t* data, uint32_t bytes);
// 2:1 like placeRot270FlipHalf, from the left edge; upward from row F without flip, downward from
// K - 1 + F with it.
int placeRot90Half(SideRecord* record, const uint8_t* data, uint32_t bytes);
// Places nothing (rotation 270 without flip in the inverting mode): the bytes are counted through so that
// the side still completes, and the trace log says so once per document.
int placeNothing(SideRecord* record, const uint8_t* data, uint32_t bytes);

// Scan lines the record's placement routine takes per picture column: 2 for the 2:1 variants, else 1.
int linesPerColumn(const SideRecord& record);

// The routine for a rotation, placement mode, flip and reduction; null for a rotation other than 270 and
// 90. Any non-zero mode or flip counts as 1.
PlacementRoutine placementRoutineFor(int rotation, int placementMode, int flip, int reduction);
