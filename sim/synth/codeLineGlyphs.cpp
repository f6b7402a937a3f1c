/*
 * Works out the place of a code line once, in codeLineLayout, and lets both the drawing and the
 * reported positions use it, so the two follow the same rules.
 */
#include "synth/codeLineGlyphs.h"

#include "glyphSet.h"

#include <algorithm>
#include <cmath>

namespace cqsim {
namespace {

constexpr double kCellHeightMM = 3.0;

double pitchMM(DocumentEntry::Font f) {
    return f == DocumentEntry::Font::OCRA || f == DocumentEntry::Font::OCRB ? 2.54 : 3.175;
}

int px(double mm, int dpi) {
    return int(std::lround(mm * dpi / 25.4));
}

} // namespace

GlyphLayout codeLineLayout(const DocumentEntry& e, uint32_t width, uint32_t height, int dpi) {
    GlyphLayout l;
    if (e.codeLine.empty() || e.font == DocumentEntry::Font::None || dpi <= 0) return l;
    l.scale = std::max(1, int(std::lround(kCellHeightMM * dpi / 25.4 / glyphset::kGlyphRows)));
    // At low resolutions the rounded pitch could be smaller than a glyph, so it is held at the
    // glyph's width plus one blank cell.
    l.pitch = std::max(px(pitchMM(e.font), dpi), glyphset::kCellColumns * l.scale + l.scale);
    l.top = int(height) - px(e.codeLineBottomMM, dpi) - glyphset::kGlyphRows * l.scale;
    const int right = int(width) - px(e.codeLineRightMM, dpi);
    const int n = int(e.codeLine.size());
    // The last character starts one pitch left of the margin: with right 1000, pitch 25 and three
    // characters the left edges are 925, 950 and 975.
    for (int k = 0; k < n; ++k)
        l.left.push_back(right - (n - k) * l.pitch);
    return l;
}

int drawCodeLine(Raster& picture, const DocumentEntry& e) {
    GlyphLayout l = codeLineLayout(e, picture.width, picture.height, picture.dpi);
    if (l.left.empty()) return 0;
    glyphset::MutableImage image{picture.data.data(), int(picture.width), int(picture.height), picture.channels};
    return glyphset::drawGlyphs(image, e.codeLine, l.left.front(), l.top, l.scale, l.pitch, uint8_t(e.ink));
}

std::vector<int> codeLinePositions(const DocumentEntry& e) {
    // Only the width affects these left edges; the height goes into the top row, which is not
    // returned.
    const int w = px(e.widthMM, 200), h = px(e.heightMM, 200);
    return codeLineLayout(e, uint32_t(std::max(w, 1)), uint32_t(std::max(h, 1)), 200).left;
}

} // namespace cqsim
