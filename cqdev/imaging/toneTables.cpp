/*
 * Fills one shared set of lookup tables from the settings' control points. buildToneTables
 * restores the ramps first, because the grey table is derived from ramp 0.
 */
#include "toneTables.h"
#include "settingsFile.h"

ToneTables& toneTables() {
    static ToneTables t{};
    return t;
}

void fillRamp(uint8_t* table, int n) {
    if (!table) return;
    for (int i = 0; i < n; ++i) table[i] = uint8_t(255 - i % 256);
}

int buildToneLut(uint8_t* table, const uint8_t* output, const uint8_t* input, int count) {
    if (!table) return -1;
    if (!output) return -2;
    if (!input) return -3;
    for (int i = 1; i < count; ++i) {
        const int x0 = input[i - 1], x1 = input[i], y0 = output[i - 1], y1 = output[i];
        if (x1 <= x0) continue;
        for (int k = 0; k < x1 - x0; ++k) {
            // Points (10, 20) and (14, 30) at k = 1 give 20 + 2 = 22, stored at index 244.
            const double step = double(k) * double(y1 - y0) / double(x1 - x0);
            table[255 - (x0 + k)] = uint8_t(y0 + int(step));
        }
    }
    return 1;
}

void buildLegacyGreyTable(const uint8_t* ramp, uint16_t* table) {
    for (int i = 0; i < kGreyTableEntries; ++i) table[i] = uint16_t((ramp[i] / 3) << 8 | (ramp[i] / 6));
}

void resetRampTables() {
    for (auto& ramp : toneTables().ramps) fillRamp(ramp, kRampEntries);
}

void buildToneTables() {
    ToneTables& t = toneTables();
    resetRampTables();
    const auto& lists = engineSettings().colourLists;
    for (int c = 0; c < 3; ++c) {
        for (int half = 0; half < 2; ++half) {
            uint8_t* table = t.colour[3 * half + c];
            // The ramp supplies the entries that no segment covers. Both halves share the output
            // lists 0 to 2; the inputs are lists 3 to 5, then 6 to 8.
            fillRamp(table, 256);
            buildToneLut(table, lists[c], lists[3 + 3 * half + c], kColourPoints);
        }
    }
    buildLegacyGreyTable(t.ramps[0], t.grey);
}
