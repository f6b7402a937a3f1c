// The transpose behind the placement and the rotations: lines of the source become columns of the
// destination.
#pragma once
#include <cstddef>
#include <cstdint>

// dst[j * rowStep + i * colStep] = src[i * lineStride + j] (255 minus it when invert) for every line
// i < lines and pixel j < pixels. colStep is 1 or -1; the caller has checked that every address lies in
// its buffer, the loops check nothing. Source and destination must not overlap.
void transposeLines(const uint8_t* src, ptrdiff_t lineStride, int lines, int pixels, uint8_t* dst,
                    ptrdiff_t rowStep, int colStep, bool invert);
