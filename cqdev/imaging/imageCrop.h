// The second image: a window cut out of the finished main picture.
#pragma once
#include <cstdint>

#include "sideRecord.h"

// A copy (Lmalloc) of the window at x, y (from the left and from the top; negative values count from the
// right and from the bottom) of w by h pixels of a picture of width x height bytes, rows bottom-up. The
// window is clipped to the picture and its width rounded down to a multiple of 4; the clipped size is
// written back. Null (w and h untouched) for a window that is empty then, or when memory runs out.
uint8_t* cropImage(const uint8_t* picture, int width, int height, int x, int y, int* w, int* h);
// Whether that window, clipped, is the whole picture, so that a copy of it would be the picture itself.
bool windowIsWholePicture(int width, int height, int x, int y, int w, int h);
// Cuts the second descriptor's window (offsets x and y, width and height) out of the record's image
// (placed width by output height) into a new buffer that becomes the second descriptor's data, with the
// clipped width and height and the size. The previous data of the second descriptor is released first.
// 1; -18 without a record; -1 when the window is empty or no image is there (the data is then null).
int cropSecondImage(SideRecord* record);
