// The crop of a code-line band for the E13B re-decoder: from the first column on either side in which few
// pixels are darker than the threshold.
#pragma once
#include <cstdint>

int ocrBandLeftEdge(const uint8_t* band, int width, int rows, int leftMargin, int threshold);
int ocrBandRightEdge(const uint8_t* band, int width, int rows, int rightMargin, int threshold);
// Crops band (width x rows bytes) into a new buffer (Lfree) of the new width (a multiple of 4; the columns
// past the right edge are white). The margins are kept within [0, width / 2). Null, with width unchanged,
// when the edges leave nothing to keep or memory runs out.
uint8_t* cropOcrBand(const uint8_t* band, int& width, int rows, int leftMargin, int rightMargin,
                     int threshold);
