// Drawing glyphs: each lit cell of the 5 x 7 pattern, and the underline below it, is a square of ink.
#include "glyphSet.h"

#include <algorithm>

namespace glyphset {
namespace {

// The square is cut to the image on all four sides before any pixel is written, so a glyph may
// hang over an edge. One wholly outside gives an empty range and the loops do not run.
void fill(const MutableImage& image, int x, int y, int w, int h, uint8_t ink) {
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, image.rowLength), y1 = std::min(y + h, image.height);
    for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx) {
            uint8_t* p = image.pixels +
                         (size_t(yy) * size_t(image.rowLength) + size_t(xx)) * size_t(image.bytesPerPixel);
            for (int c = 0; c < image.bytesPerPixel; ++c)
                p[c] = ink;
        }
}

} // namespace

bool drawGlyph(const MutableImage& image, char c, int left, int top, int scale, uint8_t ink) {
    // Nothing is drawn here, yet the character counts as known, even one outside the set.
    if (!image.pixels || scale < 1) return true;
    const Glyph* g = glyphOf(c);
    for (int cy = 0; cy < kGlyphRows; ++cy)
        for (int cx = 0; cx < kCellColumns; ++cx) {
            // Row 7 is the underline; testing it before the pattern keeps rows[7] from being read,
            // since the pattern ends at row 6. Column 0 is bit 4, column 4 is bit 0.
            bool on = !g || cy == kCellRows || ((g->rows[cy] >> (kCellColumns - 1 - cx)) & 1);
            if (on) fill(image, left + cx * scale, top + cy * scale, scale, scale, ink);
        }
    return g != nullptr;
}

int drawGlyphs(const MutableImage& image, const std::string& text, int left, int top, int scale, int pitch,
               uint8_t ink) {
    int unknown = 0;
    int x = left;
    for (char c : text) {
        if (c != ' ' && !drawGlyph(image, c, x, top, scale, ink)) ++unknown;
        x += pitch;
    }
    return unknown;
}

} // namespace glyphset
