// The printed code line on the front picture: the shared glyph set, cells 3 mm high, one character every
// pitch (3.175 mm for E13B and CMC7, 2.54 mm for the OCR fonts), laid out right to left from
// CodeLineRightMM with the glyphs' bottom CodeLineBottomMM above the document's bottom edge.
#pragma once
#include "stack/stackContents.h"
#include "synth/raster.h"

#include <cstdint>
#include <vector>

namespace cqsim {

struct GlyphLayout {
    int scale = 0;          // pixels per glyph cell
    int pitch = 0;          // pixels from one character to the next
    int top = 0;            // the glyphs' top row
    std::vector<int> left;  // each character's left column, in reading order
};

// The layout of the entry's code line on a front picture of the given size and resolution; no
// characters when the entry prints none (no text, or Font=none).
GlyphLayout codeLineLayout(const DocumentEntry& e, uint32_t width, uint32_t height, int dpi);
// Draws the entry's code line into the picture (its own resolution); the characters outside the glyph set.
int drawCodeLine(Raster& picture, const DocumentEntry& e);
// The left edges of the printed characters at 200 dpi from the document's left edge, in reading order.
std::vector<int> codeLinePositions(const DocumentEntry& e);

} // namespace cqsim
