/*
 * Builds the picture of one document side from the entry's pattern, converting millimetres to
 * pixels at one fixed resolution. The id pattern leaves the switch and is drawn after it, while
 * the others return from inside. Only the cheque is handed the seed; the rest depend on the entry,
 * the document number and the side.
 */
#include "synth/patterns.h"
#include "synth/cheque.h"

#include <cmath>
#include <string>

namespace cqsim {
namespace {

// At least 1, so a tiny or zero size still gives a picture with a pixel in it.
uint32_t pixels(double mm) {
    long n = std::lround(mm * kPatternDpi / 25.4);
    return n < 1 ? 1 : uint32_t(n);
}

// Start and size are rounded separately: 2 mm squares at 4 and 6 mm start at pixels 31 and 47 and
// are 16 wide, so they meet. Parts beyond the right or bottom edge are cut off.
void fillBox(Raster& r, double leftMM, double topMM, double sizeMM, uint8_t value) {
    uint32_t x0 = pixels(leftMM), y0 = pixels(topMM), n = pixels(sizeMM);
    for (uint32_t y = y0; y < y0 + n && y < r.height; ++y)
        for (uint32_t x = x0; x < x0 + n && x < r.width; ++x)
            for (int c = 0; c < r.channels; ++c)
                r.pixel(x, y)[c] = value;
}

// Digits of 3 x 5 dots, one row of bits each (the top row first).
const uint8_t kDigits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

// The number must not be negative, as a minus sign has no row in kDigits. The value 4 in a row is
// its left dot, and a digit advances four dots, the last one blank.
void drawNumber(Raster& r, int n, double leftMM, double topMM, uint8_t ink) {
    std::string text = std::to_string(n);
    const double dot = 1.0;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t* glyph = kDigits[text[i] - '0'];
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 3; ++col)
                if (glyph[row] & (4 >> col))
                    fillBox(r, leftMM + double(i) * 4 * dot + col * dot, topMM + row * dot, dot, ink);
    }
}

} // namespace

uint32_t idWord(int document, int side) {
    return uint32_t(document & 0xFFFF) << 16 | uint32_t(side + 1) << 8 | 0xA5;
}

Raster generatedPicture(const DocumentEntry& e, int document, int side, uint32_t seed) {
    double w = side == 1 ? e.backWidthMM.value_or(e.widthMM) : e.widthMM;
    double h = side == 1 ? e.backHeightMM.value_or(e.heightMM) : e.heightMM;
    uint8_t paper = uint8_t(e.paper), ink = uint8_t(e.ink);
    switch (e.pattern) {
    case DocumentEntry::Pattern::Cheque: {
        Raster r(pixels(w), pixels(h), side == 0 ? 3 : 1, kPatternDpi, paper);
        drawCheque(r, e, document, side, seed);
        return r;
    }
    case DocumentEntry::Pattern::Flat:
        return Raster(pixels(w), pixels(h), 1, kPatternDpi, paper);
    case DocumentEntry::Pattern::Gradient: {
        Raster r(pixels(w), pixels(h), 1, kPatternDpi, paper);
        for (uint32_t x = 0; x < r.width; ++x) {
            // Computed in int, so a paper darker than the ink works too. Ink 20, paper 220 and
            // width 101 give 120 at column 50.
            uint8_t v = uint8_t(ink + (paper - ink) * int(x) / int(r.width > 1 ? r.width - 1 : 1));
            for (uint32_t y = 0; y < r.height; ++y)
                r.pixel(x, y)[0] = v;
        }
        return r;
    }
    case DocumentEntry::Pattern::Planes: {
        Raster r(pixels(w), pixels(h), 3, kPatternDpi, 0);
        const uint8_t values[3] = {paper, uint8_t((paper + ink) / 2), ink};
        for (size_t i = 0; i < r.data.size(); ++i)
            r.data[i] = values[i % 3];
        return r;
    }
    case DocumentEntry::Pattern::Id:
        break;
    }
    Raster r(pixels(w), pixels(h), 1, kPatternDpi, paper);
    // The low byte 0xA5 makes the bottom row of the grid the same in every picture: squares 0, 2,
    // 5 and 7 are ink.
    uint32_t id = idWord(document, side);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 8; ++col)
            if (id & (0x80000000u >> (row * 8 + col))) fillBox(r, 4 + 2.0 * col, 4 + 2.0 * row, 2, ink);
    drawNumber(r, document, 4, 14, ink);
    return r;
}

} // namespace cqsim
