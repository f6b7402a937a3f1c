// The barcode of a code-line band: six horizontal strips, each turned into a list of bar and space widths
// (1/32 sample), cleaned of quiet zones and cut into pieces that the symbol decoders are tried on.
#pragma once
#include <cstdint>

#include "barcodeDecoders.h"

constexpr int kStrips = 6;
constexpr int kStripEntries = 500;
constexpr int kSampleStreamCopy = 16384;
constexpr int kSampleStreamSize = 17408;
constexpr uint16_t kQuietZone = 2720;

// The darkness score 0..9 of a strip byte; 6 or more is a bar.
int darknessScore(uint8_t byte);

// Decodes the bit image (6 bytes per band column): 0, or the last decoder's error code with the text "?"
// and capacity 1. capacity: in, the text's size; out, the text's length.
int decodeBarcodeBits(const uint8_t* bits, int length, char* text, int& capacity);
// Tries the symbologies on every strip's pieces: 0 on the first success, else the last error code.
int decodeBarcodeStrips(BarcodeConfig& config, uint16_t* const* forward, uint16_t* const* reversed,
                        char* text, int capacity, int entries);

// The widths of one strip after the last decodeBarcodeBits (tests).
const uint16_t* stripWidths(int strip);
// In place: pieces between quiet zones, separated by cut marks (tests).
void massFilterWidths(uint16_t* list, int capacity);
