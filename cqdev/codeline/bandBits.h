// Bit preparation of a code-line band for the barcode strips: rotation, thresholding and 2:1 reduction.
#pragma once
#include <cstddef>
#include <cstdint>

// target (height x width bytes): row k, column r = source row r, column width - 1 - k.
void transposeImage(const uint8_t* source, uint8_t* target, int width, int height);
// In place: pixels at or below threshold become the bit polarity, others 1 - polarity, most significant
// bit first; rows are padded to a multiple of 8 bits with 1 bits; width becomes the padded bit count.
void thresholdToBits(uint8_t* pixels, int& width, int rows, int polarity, int threshold);
// In place: each pair of bits gives one bit, set when the pair is 00; rows shrink to half.
void halveBitsHorizontal(uint8_t* bits, int rowBits, int rows);

// Packs bits, most significant first, moving to the next byte after eight.
struct BitWriter {
    uint8_t* out;
    uint8_t current = 0;
    int filled = 0;
};
void bitWriterReset(BitWriter& w, uint8_t* out);
void bitWriterPut(BitWriter& w, int bit);

// The band decoder's preparation: a band of 96 rows x width columns (8-bit, rows top to bottom) rotated,
// thresholded (polarity 0) and halved into width rows of 6 bytes in out (6 x width bytes). false without
// memory for the rotation.
constexpr int kBandRows = 96;
constexpr int kBandSampleBytes = 6;
bool prepareBarcodeBand(const uint8_t* band, int width, int threshold, uint8_t* out);
