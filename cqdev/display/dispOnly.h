// Paint-only display of raw image rows into any window: the engine's on-line preview and cqsDispOnly.
#pragma once
#include <cstddef>
#include <cstdint>

// Paints the part (x, y, width, height; y counted from the bottom row; a width or height below 1 the
// whole, a negative x or y 0) of an image of 8-bit grey rows, or 24-bit rows in the legacy image mode,
// bottom row first, rows padded to 4 bytes: fitted into the window's client area less a 2-pixel border.
void dispOnly(void* window, const uint8_t* rows, int width, int height, int partWidth, int partHeight, int partX,
              int partY);
// The whole image; 0.
int dispOnlyWhole(void* window, const uint8_t* rows, int width, int height);
// The same with the rows rowBytes apart and 1 (grey) or 3 (blue, green, red) bytes per pixel.
void dispOnlyRows(void* window, const uint8_t* rows, int width, int height, size_t rowBytes, int channels,
                  int partWidth, int partHeight, int partX, int partY);
