// Tone tables: descending ramps, piecewise-linear tables from control points, and the tables that cqInit
// builds from them (the ramps, the colour tables of the [Color] lists and the legacy grey table).
#pragma once
#include <cstdint>

#include "legacyBlocks.h"

constexpr int kRampEntries = 512;
constexpr int kColourPoints = 18;

// n bytes in chunks of 256 (or n below 256), each 255, 254, ... descending.
void fillRamp(uint8_t* table, int n);
// For each segment between control points (input[i - 1], output[i - 1]) and (input[i], output[i]):
// table[255 - x] := the output at input x, linear, truncated toward zero, modulo 256, for x from the
// segment's start up to (not including) its end. A segment whose input does not increase writes nothing.
// 1; -1 no table, -2 no output values, -3 no input values.
int buildToneLut(uint8_t* table, const uint8_t* output, const uint8_t* input, int count);

struct ToneTables {
    uint8_t ramps[3][kRampEntries];
    // Red, green, blue targets over the low maps, then over the high maps.
    uint8_t colour[6][256];
    LegacyGreyTable grey;
};
ToneTables& toneTables();

// Builds every table from the colour lists of the settings (each cqInit).
void buildToneTables();
// The three ramps back to their content as built: two descending ramps each.
void resetRampTables();
// The legacy grey table from a 512-entry descending ramp: high byte ramp / 3, low byte ramp / 6.
void buildLegacyGreyTable(const uint8_t* ramp, uint16_t* table);
