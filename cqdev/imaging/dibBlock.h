// The image block of the legacy images and the display: a 1280-byte header area (the 40-byte bitmap
// information header, 256 palette entries of blue, green, red, 0, three words and reserved bytes) followed
// by the pixel rows, bottom row first, each padded to a multiple of 4 bytes. One Lmalloc allocation.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kDibBlockHeaderSize = 1280;
constexpr size_t kDibPaletteOffset = 40;
// Largest pixel area a block is made for.
constexpr uint64_t kDibBlockPixelLimit = uint64_t(256) << 20;

struct DibBlock {
    uint8_t header[kDibBlockHeaderSize];
};
static_assert(sizeof(DibBlock) == kDibBlockHeaderSize);

// A zeroed block for width x height pixels of 1, 8 or 24 bits, its information header filled (size 40,
// width, height, planes 1, bits, compression 0, image size 0). Null for other sizes or depths, a pixel
// area beyond kDibBlockPixelLimit, or no memory.
DibBlock* dibBlockCreate(int32_t width, int32_t height, int bits);
void dibBlockFree(DibBlock* block);

int32_t dibBlockWidth(const DibBlock* block);
int32_t dibBlockHeight(const DibBlock* block);
int dibBlockBits(const DibBlock* block);
size_t dibBlockStride(const DibBlock* block);
uint8_t* dibBlockPalette(DibBlock* block);
uint8_t* dibBlockPixels(DibBlock* block);
const uint8_t* dibBlockPixels(const DibBlock* block);
// Sets palette entry i to (blue, green, red, 0).
void dibBlockSetColour(DibBlock* block, int index, uint8_t red, uint8_t green, uint8_t blue);
void dibBlockGreyRamp(DibBlock* block);
