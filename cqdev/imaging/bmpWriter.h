// The 8-bit grey BMP file of the image files: the 14-byte file header, the 1064-byte information header
// with its grey palette, then the rows bottom-up, each padded with zero bytes to a multiple of 4. The
// image size and the file size count the padded rows.
#pragma once
#include <cstdint>

class ImageFile;

// Writes the whole file from rows of width bytes lying bottom-up in memory: 1; -1 when a header was not
// written (or the size does not fit a BMP file); -2 when the rows were not all written.
int writeBmpGrey(ImageFile& file, const uint8_t* rows, int width, int height);
