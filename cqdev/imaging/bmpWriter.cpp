/*
 * Builds both headers in local arrays, then writes file header, information header and padded rows
 * in that order, stopping at the first failure.
 */
#include "bmpWriter.h"
#include "dibHeaders.h"
#include "imageFile.h"

int writeBmpGrey(ImageFile& file, const uint8_t* rows, int width, int height) {
    if (!rows || width < 1 || height < 1) return -1;
    const uint64_t stored = dibRowBytes(uint32_t(width), 8);
    const uint64_t imageBytes = stored * uint64_t(height);
    // The pixel offset is reserved here so that headers plus rows still fit an unsigned 32-bit
    // file size.
    if (imageBytes > UINT32_MAX - kGreyBmpPixelOffset) return -1;
    // Headers of this file alone: nothing shared between the writers.
    uint8_t info[kGreyDibHeaderSize];
    uint8_t fileHeader[kBmpFileHeaderSize];
    if (!fillGreyDibHeader(info, width, height)) return -1;
    setDibImageSize(info, uint32_t(imageBytes));
    if (!fillBmpFileHeader(fileHeader, info)) return -1;
    if (!file.write(fileHeader, sizeof fileHeader)) return -1;
    if (!file.write(info, sizeof info)) return -1;
    return file.writeRows(rows, size_t(width), size_t(height), size_t(stored)) ? 1 : -2;
}
