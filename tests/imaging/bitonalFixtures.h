// Small 1-bit test images: packed rows, pixel x is bit 7 - x % 8 of byte x / 8, 1 is black.
#pragma once
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace cqtest {

// Draws black-on-white pictures in memory, so that the same arguments give the same pixels and a
// name that can label a failing case. The free functions each start from an all-white Bitmap sized
// by its constructor, and blacken pixels through fill or set, apart from allWhite, which returns
// it untouched. Rows lie one after another, stride bytes apart. Code that changes width, height or
// stride by hand must keep bits at stride * height bytes, because pixel access relies on it
// without checking.
struct Bitmap {
    std::string name;
    int width = 0;
    int height = 0;
    int stride = 0;
    std::vector<uint8_t> bits;

    Bitmap() = default;
    // The stride rounds up to whole bytes: 10 pixels take (10 + 7) / 8 = 2 bytes, and the 6 spare
    // bits of the second byte start at 0.
    Bitmap(std::string n, int w, int h) : name(std::move(n)), width(w), height(h), stride((w + 7) / 8) {
        bits.assign(size_t(stride) * size_t(h), 0);
    }
    bool get(int x, int y) const { return bits[size_t(y) * stride + x / 8] >> (7 - x % 8) & 1; }
    // There is no clipping here, unlike in fill: x and y must lie inside the picture. For x = 10
    // the byte is 1 of the row and the mask is 0x80 >> 2 = 0x20.
    void set(int x, int y, bool black = true) {
        uint8_t& b = bits[size_t(y) * stride + x / 8];
        const uint8_t m = uint8_t(0x80 >> (x % 8));
        b = black ? b | m : b & ~m;
    }
    void fill(int x0, int y0, int x1, int y1) { // [x0, x1) × [y0, y1), clipped
        for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, width); ++x)
                set(x, y);
    }
    // The same picture with its rows in the opposite order.
    Bitmap flipped() const {
        // The copy brings the name and sizes along. Rows are then read from this bitmap and not
        // from f, whose rows are being overwritten.
        Bitmap f = *this;
        for (int y = 0; y < height; ++y)
            std::copy_n(bits.begin() + size_t(y) * stride, stride,
                        f.bits.begin() + size_t(height - 1 - y) * stride);
        return f;
    }
};

inline Bitmap allWhite(int w, int h) {
    return Bitmap("all white " + std::to_string(w) + "x" + std::to_string(h), w, h);
}

inline Bitmap allBlack(int w, int h) {
    Bitmap b("all black " + std::to_string(w) + "x" + std::to_string(h), w, h);
    // Stopping at w leaves the padding bits white: a row 10 pixels wide is 0xFF, 0xC0.
    b.fill(0, 0, w, h);
    return b;
}

inline Bitmap singlePixel(int w, int h, int x, int y) {
    Bitmap b("pixel " + std::to_string(x) + "," + std::to_string(y) + " in " + std::to_string(w) + "x" +
                 std::to_string(h),
             w, h);
    // The pixel must lie inside the picture, since set does not clip.
    b.set(x, y);
    return b;
}

// Columns `period` pixels wide, alternately black and white.
inline Bitmap stripes(int w, int h, int period) {
    Bitmap b("stripes of " + std::to_string(period) + " in " + std::to_string(w) + "x" + std::to_string(h), w,
             h);
    // Column 0 is black. With period 3, columns 0 to 2 are black and 3 to 5 white; a period of 0
    // would divide by zero.
    for (int x = 0; x < w; ++x)
        if ((x / period) % 2 == 0) b.fill(x, 0, x + 1, h);
    return b;
}

inline Bitmap checkerboard(int w, int h) {
    Bitmap b("checkerboard " + std::to_string(w) + "x" + std::to_string(h), w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x + y) % 2) b.set(x, y);
    return b;
}

// Rows holding white and black runs of every length from 0 to `longest` (long make-up codes included).
inline Bitmap everyRun(int w, int longest) {
    // One row exists from the start, so `longest` = 0 still gives a picture one row high.
    std::vector<std::vector<int>> rows(1);
    int x = 0;
    for (int run = 1; run <= longest; ++run) {
        // The counter only makes each length appear twice; the colour comes later from the run's
        // place in its row. For w = 10 and longest = 3, row 0 gets 1, 1, 2, 2, 3, and the second 3
        // would reach 12, so it opens row 1.
        for (int colour = 0; colour < 2; ++colour) {
            if (x + run > w) {
                rows.emplace_back();
                x = 0;
            }
            rows.back().push_back(run);
            x += run;
        }
    }
    Bitmap b("every run up to " + std::to_string(longest) + " in width " + std::to_string(w), w,
             int(rows.size()));
    for (size_t y = 0; y < rows.size(); ++y) {
        int at = 0;
        // Starting black means a coder that begins each row with white must emit a white run of
        // length 0 first.
        bool black = (y % 2) != 0; // half the rows start black
        for (int run : rows[y]) {
            if (black) b.fill(at, int(y), at + run, int(y) + 1);
            at += run;
            black = !black;
        }
    }
    return b;
}

// A text-like page: lines of words made of small glyphs of strokes and boxes, with a rule and specks.
inline Bitmap textPage(int w, int h, unsigned seed = 7) {
    Bitmap b("text page " + std::to_string(w) + "x" + std::to_string(h), w, h);
    // A fixed seed repeats the sequence of draws, so adding, removing or reordering a rnd call
    // changes everything drawn after it.
    std::mt19937 rng(seed);
    auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int top = 20; top + 22 < h - 10; top += 30) {
        int x = 30;
        while (x < w - 40) {
            const int letters = rnd(2, 9);
            for (int i = 0; i < letters && x < w - 30; ++i) {
                const int gw = rnd(7, 13);
                const int gh = rnd(12, 18);
                // Glyphs of all heights end at top + 18, a common baseline: a height of 12 starts
                // at top + 6.
                const int y0 = top + (18 - gh);
                switch (rnd(0, 3)) {
                case 0: // a stem and a bowl
                    b.fill(x, y0, x + 2, y0 + gh);
                    b.fill(x, y0 + gh / 2, x + gw, y0 + gh / 2 + 2);
                    b.fill(x + gw - 2, y0 + gh / 2, x + gw, y0 + gh);
                    b.fill(x, y0 + gh - 2, x + gw, y0 + gh);
                    break;
                case 1: // two stems and a bar
                    b.fill(x, y0, x + 2, y0 + gh);
                    b.fill(x + gw - 2, y0, x + gw, y0 + gh);
                    b.fill(x, y0 + gh / 3, x + gw, y0 + gh / 3 + 2);
                    break;
                case 2: // a diagonal
                    // One row per step, two pixels wide; k * gw / gh spreads the slant over the
                    // glyph's width, from 0 up to gw - 1.
                    for (int k = 0; k < gh; ++k)
                        b.fill(x + k * gw / gh, y0 + k, x + k * gw / gh + 2, y0 + k + 1);
                    break;
                default: // a ring
                    b.fill(x, y0 + 4, x + gw, y0 + 6);
                    b.fill(x, y0 + gh - 2, x + gw, y0 + gh);
                    b.fill(x, y0 + 4, x + 2, y0 + gh);
                    b.fill(x + gw - 2, y0 + 4, x + gw, y0 + gh);
                    break;
                }
                x += gw + rnd(1, 3);
            }
            x += rnd(8, 16);
        }
    }
    b.fill(10, h - 6, w - 10, h - 4); // a rule
    // A 1000 x 1000 page gets 500 draws, but fewer new black pixels where a speck hits ink or
    // another speck.
    for (int i = 0; i < w * h / 2000; ++i)
        b.set(rnd(0, w - 1), rnd(0, h - 1)); // specks
    return b;
}

} // namespace cqtest
