/*
 * Keeps a bitmap's header, palette and pixels in one allocation and finds each part at a fixed
 * offset. Creation checks size and depth; width, height, bits and stride are read back from the
 * header bytes, so no separate copy can disagree. A new block's palette is all black until colours
 * are set.
 */
#include "dibBlock.h"
#include "allocator.h"
#include "dibHeaders.h"

#include <cstring>

DibBlock* dibBlockCreate(int32_t width, int32_t height, int bits) {
    if (width <= 0 || height <= 0 || (bits != 1 && bits != 8 && bits != 24)) return nullptr;
    // Computed in 64 bits so that the limit test sees the true size; a 24-bit row of 5 pixels
    // takes 16 bytes.
    const uint64_t rows = dibRowBytes(uint32_t(width), uint32_t(bits)) * uint64_t(height);
    if (rows > kDibBlockPixelLimit) return nullptr;
    auto* b = static_cast<DibBlock*>(Lmalloc(size_t(kDibBlockHeaderSize + rows)));
    if (!b) return nullptr;
    std::memset(b, 0, size_t(kDibBlockHeaderSize + rows));
    uint8_t* h = b->header;
    h[0] = 40;
    std::memcpy(h + 4, &width, 4);
    std::memcpy(h + 8, &height, 4);
    h[12] = 1;
    h[14] = uint8_t(bits);
    return b;
}

void dibBlockFree(DibBlock* block) {
    if (block) Lfree(block);
}

int32_t dibBlockWidth(const DibBlock* b) {
    return b ? dibWidth(b->header) : 0;
}
int32_t dibBlockHeight(const DibBlock* b) {
    return b ? dibHeight(b->header) : 0;
}
int dibBlockBits(const DibBlock* b) {
    return b ? dibBitCount(b->header) : 0;
}
size_t dibBlockStride(const DibBlock* b) {
    return b ? size_t(dibRowBytes(uint32_t(dibBlockWidth(b)), uint32_t(dibBlockBits(b)))) : 0;
}
// Unlike the size readers, this and the pixel accessors need a non-null block.
uint8_t* dibBlockPalette(DibBlock* b) {
    return b->header + kDibPaletteOffset;
}
uint8_t* dibBlockPixels(DibBlock* b) {
    return reinterpret_cast<uint8_t*>(b) + kDibBlockHeaderSize;
}
const uint8_t* dibBlockPixels(const DibBlock* b) {
    return reinterpret_cast<const uint8_t*>(b) + kDibBlockHeaderSize;
}

// Index i must be 0 to 255; entry 255 ends at byte 1064, inside the header area.
void dibBlockSetColour(DibBlock* b, int i, uint8_t red, uint8_t green, uint8_t blue) {
    uint8_t* e = dibBlockPalette(b) + 4 * i;
    e[0] = blue;
    e[1] = green;
    e[2] = red;
    e[3] = 0;
}

void dibBlockGreyRamp(DibBlock* b) {
    for (int i = 0; i < 256; ++i) dibBlockSetColour(b, i, uint8_t(i), uint8_t(i), uint8_t(i));
}
