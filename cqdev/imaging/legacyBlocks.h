// Building the legacy image mode's blocks from raw colour planes: three block constructors, the plane
// painters (one colour plane of a raw packet into a block) and the converters from a 24-bit block to
// 8-bit blocks.
//
// A raw packet holds S raw lines of R darkness values each, one colour plane: the value of line l at
// position y is byte l × R + y. Block row y takes position y of every raw line; the front side reads the
// raw lines last first, the back side first first. The constructors record the row stride, R and S in the
// block's three words; the painters read them and refuse a packet shorter than R × S bytes, a block whose
// width does not match S, or fewer than two raw lines (a trace line, nothing painted).
#pragma once
#include <cstddef>
#include <cstdint>

#include "dibBlock.h"

// Byte offsets of the three words after the palette.
constexpr size_t kDibStrideWord = 1064;
constexpr size_t kDibRawLengthWord = 1068;
constexpr size_t kDibRawCountWord = 1072;
constexpr int32_t kPixelsPerMetre200 = 7875;
constexpr int32_t kPixelsPerMetre100 = 3937;

// The legacy grey table: two halves of 256 entries; entry r holds (255 - r) / 3 in its high byte and
// (255 - r) / 6 in its low byte. Rows 0-415 of a grey block use the first half, later rows the second.
constexpr int kGreyTableEntries = 512;
constexpr int kGreyTableSecondHalfRow = 416;
using LegacyGreyTable = uint16_t[kGreyTableEntries];

// 8-bit block of height R - skipped and width 3S / 2 at 200 dpi with the grey palette; none when the size
// is empty or memory is lacking.
DibBlock* newBlockGrey200(int32_t rawLength, int32_t rawLines, int32_t skipped);
// 24-bit blocks: width 3S at 200 dpi, width 3S / 2 at 100 dpi.
DibBlock* newBlockRgb200(int32_t rawLength, int32_t rawLines, int32_t skipped);
DibBlock* newBlockRgb100(int32_t rawLength, int32_t rawLines, int32_t skipped);

uint32_t dibBlockWord(const DibBlock* block, size_t offset);
void dibBlockSetWord(DibBlock* block, size_t offset, uint32_t value);
// Pixels per metre of both axes.
void dibBlockSetDensity(DibBlock* block, int32_t pixelsPerMetre);
int32_t dibBlockDensity(const DibBlock* block);

// Grey painters at 200 dpi: add the table's contributions of one plane, so that the three planes of a
// side add up to one grey image (modulo 256).
void addGreyPlane0Front(DibBlock* block, const uint8_t* raw, size_t bytes, const uint16_t* table);
void addGreyPlane1Front(DibBlock* block, const uint8_t* raw, size_t bytes, const uint16_t* table);
void addGreyPlane2Front(DibBlock* block, const uint8_t* raw, size_t bytes, const uint16_t* table);
void addGreyPlane0Back(DibBlock* block, const uint8_t* raw, size_t bytes, const uint16_t* table);
void addGreyPlane1Back(DibBlock* block, const uint8_t* raw, size_t bytes, const uint16_t* table);
void addGreyPlane2Back(DibBlock* block, const uint8_t* raw, size_t bytes, const uint16_t* table);

// Colour painters: one byte of every 24-bit pixel (plane 0 red, 1 green, 2 blue) := 255 - raw value.
void buildRgb200Plane0Front(DibBlock* block, const uint8_t* raw, size_t bytes);
void buildRgb200Plane1Front(DibBlock* block, const uint8_t* raw, size_t bytes);
void buildRgb200Plane2Front(DibBlock* block, const uint8_t* raw, size_t bytes);
void buildRgb200Plane0Back(DibBlock* block, const uint8_t* raw, size_t bytes);
void buildRgb200Plane1Back(DibBlock* block, const uint8_t* raw, size_t bytes);
void buildRgb200Plane2Back(DibBlock* block, const uint8_t* raw, size_t bytes);
void buildRgb100Plane0Front(DibBlock* block, const uint8_t* raw, size_t bytes);
void buildRgb100Plane1Front(DibBlock* block, const uint8_t* raw, size_t bytes);
void buildRgb100Plane2Front(DibBlock* block, const uint8_t* raw, size_t bytes);
void buildRgb100Plane0Back(DibBlock* block, const uint8_t* raw, size_t bytes);
void buildRgb100Plane1Back(DibBlock* block, const uint8_t* raw, size_t bytes);
void buildRgb100Plane2Back(DibBlock* block, const uint8_t* raw, size_t bytes);

// Converters from a 24-bit block to a new 8-bit block with the grey palette and the source's width and
// density; none for no block, another depth or no memory. Half blocks take rows 0, 2, 4, ...; double
// blocks write every row twice.
DibBlock* blockRgbToGrey(const DibBlock* source);
DibBlock* blockRgbToGreyHalf(const DibBlock* source);
DibBlock* extractRed(const DibBlock* source);
DibBlock* extractGreen(const DibBlock* source);
DibBlock* extractBlue(const DibBlock* source);
DibBlock* extractRedHalf(const DibBlock* source);
DibBlock* extractGreenHalf(const DibBlock* source);
DibBlock* extractBlueHalf(const DibBlock* source);
DibBlock* extractRedDouble(const DibBlock* source);
DibBlock* extractGreenDouble(const DibBlock* source);
DibBlock* extractBlueDouble(const DibBlock* source);
