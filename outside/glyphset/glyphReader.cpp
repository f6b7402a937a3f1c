// Reading rendered glyphs: columns with ink form one run per glyph (the underline joins its strokes); the
// run's width gives the scale, the distance of neighbouring runs the pitch (blanks are whole pitches), and
// the centre of each cell its bit.
#include "glyphSet.h"

#include <algorithm>
#include <bit>

namespace glyphset {
namespace {

constexpr int kInk = 128;

struct Grey {
    const ImageView& image;
    int at(int x, int y) const {
        const uint8_t* p =
            image.pixels + (size_t(y) * size_t(image.rowLength) + size_t(x)) * size_t(image.bytesPerPixel);
        return image.bytesPerPixel == 3 ? (p[0] + p[1] + p[2]) / 3 : p[0];
    }
    bool ink(int x, int y) const { return at(x, y) < kInk; }
};

char match(const uint8_t rows[kCellRows]) {
    int best = 99, second = 99;
    char c = '?';
    for (const Glyph& g : glyphs()) {
        int d = 0;
        for (int r = 0; r < kCellRows; ++r)
            d += std::popcount(unsigned(g.rows[r] ^ rows[r]));
        if (d < best) {
            second = best;
            best = d;
            c = g.c;
        } else if (d < second) {
            second = d;
        }
    }
    return best <= 2 && second > best ? c : '?';
}

} // namespace

int readGlyphs(const ImageView& image, Zone z, std::string& text) {
    text.clear();
    if (!image.pixels || image.rowLength <= 0 || image.height <= 0 ||
        (image.bytesPerPixel != 1 && image.bytesPerPixel != 3))
        return -1;
    // The zone never reaches outside the image.
    z.x = std::clamp(z.x, 0, image.rowLength);
    z.y = std::clamp(z.y, 0, image.height);
    z.width = std::clamp(z.width, 0, image.rowLength - z.x);
    z.height = std::clamp(z.height, 0, image.height - z.y);
    if (z.width == 0 || z.height == 0) return -1;
    Grey grey{image};
    struct Run {
        int from, to;
    };
    std::vector<Run> runs;
    for (int x = z.x; x < z.x + z.width;) {
        bool inked = false;
        for (int y = z.y; y < z.y + z.height && !inked; ++y)
            inked = grey.ink(x, y);
        if (!inked) {
            ++x;
            continue;
        }
        int from = x;
        for (; x < z.x + z.width; ++x) {
            bool any = false;
            for (int y = z.y; y < z.y + z.height && !any; ++y)
                any = grey.ink(x, y);
            if (!any) break;
        }
        runs.push_back({from, x});
    }
    if (runs.empty()) return -1;
    std::vector<int> widths;
    for (const Run& r : runs)
        widths.push_back(r.to - r.from);
    std::nth_element(widths.begin(), widths.begin() + long(widths.size() / 2), widths.end());
    const int scale = std::max(1, (widths[widths.size() / 2] + kCellColumns / 2) / kCellColumns);
    // The pitch is the closest distance of two glyphs, unless no two glyphs are neighbours.
    int pitch = kPitch * scale;
    int closest = 0;
    for (size_t k = 1; k < runs.size(); ++k) {
        int d = runs[k].from - runs[k - 1].from;
        if (closest == 0 || d < closest) closest = d;
    }
    if (closest > kCellColumns * scale && 2 * closest < 3 * kPitch * scale) pitch = closest;
    bool clean = true;
    for (size_t k = 0; k < runs.size(); ++k) {
        const Run& r = runs[k];
        if (k > 0) {
            int distance = r.from - runs[k - 1].from;
            int blanks = (distance + pitch / 2) / pitch - 1;
            text.append(size_t(std::max(0, blanks)), ' ');
        }
        int top = -1, bottom = -1;
        for (int y = z.y; y < z.y + z.height; ++y)
            for (int x = r.from; x < r.to; ++x)
                if (grey.ink(x, y)) {
                    if (top < 0) top = y;
                    bottom = y;
                    break;
                }
        // The underline is the bottom row of every glyph: a glyph whose top rows are empty is placed by it.
        if (bottom >= 0 && bottom - top + 1 < kGlyphRows * scale) top = bottom + 1 - kGlyphRows * scale;
        uint8_t rows[kCellRows] = {};
        // A glyph placed by its underline above the zone's top does not fit (its cells lie outside).
        bool fits = r.to - r.from == kCellColumns * scale && bottom - top + 1 == kGlyphRows * scale && top >= z.y;
        if (fits) {
            for (int cy = 0; cy < kCellRows; ++cy)
                for (int cx = 0; cx < kCellColumns; ++cx)
                    rows[cy] = uint8_t(rows[cy] << 1 | grey.ink(r.from + cx * scale + scale / 2,
                                                                top + cy * scale + scale / 2));
        }
        char c = fits ? match(rows) : '?';
        clean &= c != '?';
        text += c;
    }
    return clean ? 1 : 0;
}

} // namespace glyphset
