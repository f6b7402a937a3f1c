// The three TIFF layouts of the image files: little-endian, one directory of 16 entries, one strip at
// offset 230. Grey: 8 bits, uncompressed, black is zero. G4: 1 bit, compression 4, white is zero.
// Bitonal: 1 bit, uncompressed, white is zero.
#pragma once
#include <cstddef>
#include <cstdint>

class ImageFile;

constexpr size_t kTiffHeaderSize = 230;
constexpr uint32_t kTiffStripOffset = 230;

enum class TiffKind { Grey, G4, Bitonal };

// The Y resolution written: the x resolution for G4; for grey and bitonal 101 below 119 dpi, 203 from
// 180 to 234 dpi, else the x resolution.
int tiffYResolution(TiffKind kind, int xResolution);
// The strip's byte count of an uncompressed kind: width × height (grey) or ((width + 7) / 8) × height.
uint64_t tiffStripBytes(TiffKind kind, uint32_t width, uint32_t height);

// The 230 bytes before the strip. False (nothing written) when the width or height is not 1 to 65535,
// the resolution is not positive, or the strip would end beyond 32-bit offsets.
bool buildTiffHeader(uint8_t* header, TiffKind kind, int width, int height, uint64_t stripBytes,
                     int xResolution);

// Each writes the 230 bytes of its header to the open file: 1, or -1 when the values are refused or the
// header was not fully written.
int writeTiffHeaderGrey(ImageFile& file, int width, int height, int xResolution);
int writeTiffHeaderG4(ImageFile& file, int width, int height, uint32_t g4Size, int resolution);
int writeTiffHeaderBitonal(ImageFile& file, int width, int height, int xResolution);
