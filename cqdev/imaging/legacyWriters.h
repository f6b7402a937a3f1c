// The legacy image mode's writers: a block as a BMP, JPEG or TIFF file, or handed to an image callback as
// JPEG data or as top-down rows (or G4 code); and the binarisation of an 8-bit block into a 1-bit block.
//
// Files are written whole or not at all (ImageFile): a failure leaves no file behind. The writers read
// the pixels from `pixels` (the block's own when null) with the block's width, height and depth, and
// compute the row stride themselves rather than trusting the header's image size.
#pragma once
#include <cstdint>

#include "cqcallbacks.h"
#include "cqrecords.h"
#include "dibBlock.h"

// BMP: file header, the block's information header, its palette (2^bits entries, or the colours-used
// count when that is smaller; none for 24 bits), then the padded rows as they lie in the block.
bool writeBmpFile(const char* path, const DibBlock* block, const uint8_t* pixels);
// JPEG of an 8- or 24-bit block (blue, green, red) at quality, with a JFIF density of resolution dpi;
// false for no block, an empty block, another depth or a failed compression or write.
bool writeJpegFile(const char* path, const DibBlock* block, const uint8_t* pixels, int quality, int resolution);
// Compresses the descriptor's image (Data, Width, Height, BitsPerPixel, Quality, ResolutionX) and calls
// the callback with Data and Size naming the JPEG data for the length of the call; the descriptor's data
// and size are put back afterwards. False when there is no data or the compression fails.
bool jpegToCallback(CqImageFn callback, ImageDescriptor* descriptor);
// TIFF: with g4, a 1-bit block as CCITT G4 (other depths false); without, a 1-bit block as uncompressed
// bitonal or an 8-bit block as grey, rows from the last block row to the first without their padding.
bool writeTiffFile(const char* path, const DibBlock* block, const uint8_t* pixels, int resolution, bool g4);
// Format 4 with 1 bit per pixel: the image as G4 code (200 dpi); other formats with 1 or 8 bits: the rows
// top row first without padding. The callback sees Data and Size naming that temporary; both are put
// back afterwards. False when nothing was handed over.
bool tiffToCallback(CqImageFn callback, ImageDescriptor* descriptor);
// The bytes as they are (a RAW image file); false for no data or a failed write.
bool writeRawFile(const char* path, const uint8_t* data, size_t size);
// A new 1-bit block (palette 0 white, 1 black) of an 8-bit block; none for no block, another depth, a
// refused method or no memory.
DibBlock* binariseBlock(const DibBlock* block, int method, int parameter);
