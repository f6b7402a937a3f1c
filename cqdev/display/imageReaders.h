// Readers that turn BMP, TIFF and JPEG files into image blocks for the display, and the turn of a block.
//
// Files are outside input: every size, offset and count is checked against the file before use, and a
// file that does not pass answers null (with a trace line), never a read outside it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dibBlock.h"

// The ImageFormat of a name by its last three characters (every TIF is 3), -1 when none.
int imageFormatFromName(const char* name);

// A new block turned by 90 degrees clockwise, or null (depth other than 1, 8, 24; no memory).
DibBlock* dibRotate90(const DibBlock* block);

DibBlock* loadBmpImage(const char* name);
DibBlock* loadTiffImage(const char* name);
DibBlock* loadJpegImage(const char* name);

struct TiffInfo {
    uint32_t width;
    uint32_t height;
    uint16_t bitsPerSample;
    uint16_t fillOrder;
    uint16_t compression;
    uint32_t stripOffset;
    uint32_t stripByteCount;
};
// The first directory of a little-endian TIFF file image; null for another signature, a directory or a
// value outside the image, or no memory. The caller frees the record with Lfree.
TiffInfo* tiffReadHeader(const uint8_t* file, size_t size);
