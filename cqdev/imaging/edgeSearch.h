// The document's edges in the image data: one step-halving probe walk over lines or rows, each probe the
// mean of a sample of one line compared with a level. Byte counts below one probe's worth of positions
// find nothing and answer 0, which keeps the data whole.
#pragma once
#include <cstdint>

// The cut thresholds as held (255 - setting), by plane index (0 front, else back): along the track for
// the start and end of the document, across it for the upper edge.
int cutHeldAlong(int planeIndex);
int cutHeldAcross(int planeIndex);

// Scan lines of darkness from the start: the last background line before the document, 0 when line 2
// already shows it, -1 when no line does. Background: the mean of the first 412 bytes of the line (206
// at a resolution of 100) at least the threshold.
int findDocStart(const uint8_t* data, int columnBytes, int64_t bytes, int threshold, int resolution);
// The same from the end, given the last byte of the data: background lines after the document, 0 or -1.
// The probe takes every second byte of the first 412 (206).
int findDocEnd(const uint8_t* last, int columnBytes, int64_t bytes, int threshold, int resolution);
// Rows of brightness from the last row back, given the picture's last byte: the background rows above
// the document, 0 or -1. Background: the mean of every eighth byte of the row at most level.
int findDoc2(const uint8_t* last, int rowLength, int64_t bytes, int level);
// Legacy raw lines (darkness), given the last byte: background pixel positions from the end of every
// line, less one; 0 or -1. Background: the mean of the position in every eighth line at least level.
int findDoc2Raw(const uint8_t* last, int lines, int64_t bytes, int level);
// Lines of brightness from the start: background lines before the document, 0 or -1. Background: the
// mean of every eighth byte at most level.
int findMarginStart(const uint8_t* data, int lineLength, int64_t bytes, int level);
