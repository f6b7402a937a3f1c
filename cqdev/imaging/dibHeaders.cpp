/*
 * Writes and reads bitmap headers byte by byte, so the layout depends on neither the host's byte
 * order nor alignment. The grey and 24-bit makers produce an information header, and the file
 * header is then derived from its size, depth and image size fields. Those fields must therefore
 * be final before a file header is made. Blocks returned here come from Lmalloc and belong to the
 * caller.
 */
#include "dibHeaders.h"
#include "allocator.h"
#include "traceLog.h"

#include <cstring>

namespace {

void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t get32(const uint8_t* p) {
    // Each byte is widened first, because shifting a promoted int left by 24 could reach the sign
    // bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Offsets in the information header.
constexpr size_t kSize = 0, kWidth = 4, kHeight = 8, kPlanes = 12, kBitCount = 14, kImageSize = 20;

// The sign tests come first, since a negative value cast to 64 bits would turn huge. Zero sizes
// pass.
bool sizeFits(int32_t width, int32_t height) {
    return width >= 0 && height >= 0 && uint64_t(width) * uint64_t(height) <= UINT32_MAX;
}

} // namespace

bool fillGreyDibHeader(uint8_t* header, int32_t width, int32_t height) {
    if (!header || !sizeFits(width, height)) return false;
    std::memset(header, 0, kGreyDibHeaderSize);
    put32(header + kSize, uint32_t(kDibInfoHeaderSize));
    put16(header + kPlanes, 1);
    put16(header + kBitCount, 8);
    // Cannot fail here: the same check has already passed above.
    setDibSize(header, width, height);
    uint8_t* palette = header + kDibInfoHeaderSize;
    for (int i = 0; i < 256; ++i) {
        palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = uint8_t(i);
        palette[4 * i + 3] = 0;
    }
    return true;
}

uint8_t* makeGreyDibHeader(int32_t width, int32_t height) {
    // Checked before allocating, so the fill below cannot refuse and leave a block unfilled.
    if (!sizeFits(width, height)) return nullptr;
    auto* header = static_cast<uint8_t*>(Lmalloc(kGreyDibHeaderSize));
    if (header) fillGreyDibHeader(header, width, height);
    return header;
}

bool setDibSize(uint8_t* header, int32_t width, int32_t height) {
    if (!header || !sizeFits(width, height)) return false;
    put32(header + kWidth, uint32_t(width));
    put32(header + kHeight, uint32_t(height));
    // Counts unpadded rows: 10 x 3 gives 30, where rows padded to 4 bytes take 36. setDibImageSize
    // can replace it afterwards.
    put32(header + kImageSize, uint32_t(uint64_t(width) * uint64_t(height)));
    return true;
}

void setDibImageSize(uint8_t* header, uint32_t bytes) {
    if (header) put32(header + kImageSize, bytes);
}

uint32_t dibImageSize(const uint8_t* header) {
    return header ? get32(header + kImageSize) : 0;
}
int32_t dibWidth(const uint8_t* header) {
    return header ? int32_t(get32(header + kWidth)) : 0;
}
int32_t dibHeight(const uint8_t* header) {
    return header ? int32_t(get32(header + kHeight)) : 0;
}
uint16_t dibBitCount(const uint8_t* header) {
    return header ? get16(header + kBitCount) : 0;
}

bool fillBmpFileHeader(uint8_t* fileHeader, const uint8_t* dibHeader) {
    if (!fileHeader || !dibHeader) return false;
    const uint16_t bits = dibBitCount(dibHeader);
    // Four bytes for each of 2^bits colours: 8 bits give 1024 and a pixel offset of 1078, 1 bit
    // gives 8 and 62, 24 bits give none and 54.
    const uint64_t palette = bits <= 8 ? uint64_t(4) << bits : 0;
    const uint64_t offset = kBmpFileHeaderSize + get32(dibHeader + kSize) + palette;
    const uint64_t fileSize = offset + dibImageSize(dibHeader);
    if (fileSize > UINT32_MAX) return false;
    fileHeader[0] = 'B';
    fileHeader[1] = 'M';
    put32(fileHeader + 2, uint32_t(fileSize));
    put16(fileHeader + 6, 0);
    put16(fileHeader + 8, 0);
    put32(fileHeader + 10, uint32_t(offset));
    return true;
}

uint8_t* makeBmpFileHeader(const uint8_t* dibHeader) {
    // Filled on the stack first, so a refused header costs no allocation and needs no release.
    uint8_t probe[kBmpFileHeaderSize];
    if (!fillBmpFileHeader(probe, dibHeader)) return nullptr;
    auto* header = static_cast<uint8_t*>(Lmalloc(kBmpFileHeaderSize));
    if (header) std::memcpy(header, probe, kBmpFileHeaderSize);
    return header;
}

uint8_t* makeRgbDibHeader(int32_t width, int32_t height) {
    if (width < 0 || height < 0) return nullptr;
    // Padded rows, unlike the grey header: 5 x 2 pixels give 16 bytes a row and 32 in all.
    const uint64_t size = dibRowBytes(uint32_t(width), 24) * uint64_t(height);
    if (size > UINT32_MAX) return nullptr;
    auto* header = static_cast<uint8_t*>(Lmalloc(kDibInfoHeaderSize));
    if (!header) return nullptr;
    std::memset(header, 0, kDibInfoHeaderSize);
    put32(header + kSize, uint32_t(kDibInfoHeaderSize));
    put32(header + kWidth, uint32_t(width));
    put32(header + kHeight, uint32_t(height));
    put16(header + kPlanes, 1);
    put16(header + kBitCount, 24);
    put32(header + kImageSize, uint32_t(size));
    return header;
}

LogPalette* makeGreyPalette() {
    auto* p = static_cast<LogPalette*>(Lmalloc(sizeof(LogPalette)));
    if (!p) {
        logWrite("E\t\t\tmakeGreyPalette plp allocation error");
        return nullptr;
    }
    p->version = 0x300;
    p->count = 256;
    for (int i = 0; i < 256; ++i) {
        // Odd greys fall from 255 to 1, then even ones from 254 (i = 128) to 0 (i = 255), so each
        // grey occurs exactly once.
        const uint8_t grey = uint8_t(i < 128 ? 255 - 2 * i : 254 - 2 * (i - 128));
        p->entries[i][0] = p->entries[i][1] = p->entries[i][2] = grey;
        p->entries[i][3] = 0;
    }
    return p;
}
