// Device-independent bitmap headers and BMP file headers as byte layouts (little-endian), shared by the
// image files, the engine's preview and the display.
//
// Grey DIB header: the 40-byte bitmap information header followed by 256 palette entries of 4 bytes
// (blue, green, red, 0), entry i = (i, i, i, 0): 1064 bytes. BMP file header: 14 bytes, "BM", file size,
// two reserved words, offset of the pixel data.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kDibInfoHeaderSize = 40;
constexpr size_t kGreyPaletteSize = 256 * 4;
constexpr size_t kGreyDibHeaderSize = kDibInfoHeaderSize + kGreyPaletteSize; // 1064
constexpr size_t kBmpFileHeaderSize = 14;
constexpr uint32_t kGreyBmpPixelOffset = uint32_t(kBmpFileHeaderSize + kGreyDibHeaderSize); // 1078

// Bytes of one stored row of a DIB or BMP file: the bits of the row padded to a multiple of 4 bytes.
constexpr uint64_t dibRowBytes(uint32_t width, uint32_t bitsPerPixel) {
    return (uint64_t(width) * bitsPerPixel + 31) / 32 * 4;
}

// Fills kGreyDibHeaderSize bytes: size 40, width, height, planes 1, 8 bits, compression 0, image size
// width × height, the other fields 0, then the grey palette. False (nothing written) for a negative size
// or an image size beyond 32 bits.
bool fillGreyDibHeader(uint8_t* header, int32_t width, int32_t height);
// The same in a new block from Lmalloc (the caller frees it with Lfree); null when memory is lacking or
// the size is refused.
uint8_t* makeGreyDibHeader(int32_t width, int32_t height);

// Width, height and image size = width × height; false (header unchanged) as for fillGreyDibHeader.
bool setDibSize(uint8_t* header, int32_t width, int32_t height);
// The image size field alone, for files whose rows are padded.
void setDibImageSize(uint8_t* header, uint32_t bytes);
uint32_t dibImageSize(const uint8_t* header);
int32_t dibWidth(const uint8_t* header);
int32_t dibHeight(const uint8_t* header);
uint16_t dibBitCount(const uint8_t* header);

// Fills the 14-byte file header from a DIB header of 8 bits or less with its full palette (or of more
// bits without one): pixel offset 14 + 40 + the palette, file size = image size + that offset. False
// (nothing written) when the file size does not fit 32 bits.
bool fillBmpFileHeader(uint8_t* fileHeader, const uint8_t* dibHeader);
// The same in a new block from Lmalloc; null when memory is lacking or the size does not fit.
uint8_t* makeBmpFileHeader(const uint8_t* dibHeader);

// The 40-byte information header of a 24-bit image: planes 1, 24 bits, image size
// ((24 × width + 31) / 32) × 4 × height, the other fields 0; from Lmalloc, null as makeGreyDibHeader.
uint8_t* makeRgbDibHeader(int32_t width, int32_t height);

// A logical palette: version 0x300, 256 entries of red, green, blue and flags.
struct LogPalette {
    uint16_t version;
    uint16_t count;
    uint8_t entries[256][4];
};
// The display's grey palette: entry i = 255 - 2i for i below 128, else 254 - 2(i - 128); from Lmalloc,
// null (with a trace line) when memory is lacking.
LogPalette* makeGreyPalette();
