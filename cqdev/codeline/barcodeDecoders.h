// The symbol decoders: interleaved 2 of 5, Code 128 and Code 39, each over the current forward piece of a
// strip's width list and its reversed copy. Results: 0 decoded (the text holds the characters and
// barcodeConfig word 3 names the symbology), 1 a width that fits no module count, 2 a pattern not in the
// table, 3 no valid stop, 4 too few widths or no start, 5 check character wrong, 6 symbology disabled,
// 7 capacity exhausted, 256 a Code 128 symbol whose modules do not add up.
#pragma once
#include <cstdint>

#include "barcodeWidths.h"

enum BarcodeResult : int {
    kBarcodeOk = 0,
    kBarcodeBadWidth = 1,
    kBarcodeUnknownPattern = 2,
    kBarcodeNoStop = 3,
    kBarcodeNoStart = 4,
    kBarcodeBadCheck = 5,
    kBarcodeDisabled = 6,
    kBarcodeNoRoom = 7,
    kBarcodeBadModules = 256,
};

enum BarcodeSymbology : uint16_t { kCode39 = 0x1, kI2of5 = 0x2, kCode128 = 0x40 };

// Enable bits, option words, the symbology found and the letters.
struct BarcodeConfig {
    uint16_t enable;
    uint16_t options1;
    uint16_t options2;
    uint16_t found;
    char letters[8];
};
static_assert(sizeof(BarcodeConfig) == 16);
void initBarcodeConfig(BarcodeConfig& config, uint16_t enable);

struct BarcodePieces {
    const uint16_t* forward;
    const uint16_t* reversed;
    int limit; // entries a piece may hold
    BarcodeConfig* config;
};

int decodeI2of5(const BarcodePieces& pieces, char* text, int capacity);
int decodeCode128(const BarcodePieces& pieces, char* text, int capacity);
int decodeCode39(const BarcodePieces& pieces, char* text, int capacity);
