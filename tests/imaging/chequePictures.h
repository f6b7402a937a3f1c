// Cheque-like grey pictures (0 black to 255 white, rows top-down, width bytes each): a tinted background
// with a fine wavy print, the bank's printed fields and rules, the payee and the amount in a hand-like
// stroke, a signature and a code line band. Each seed gives a slightly different cheque.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace cqtest {

struct GreyPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // width × height, top row first

    uint8_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

namespace chequeDetail {

struct Canvas {
    GreyPicture& p;
    // Darkens the pixel towards ink by coverage (0 to 1), as ink on paper does.
    void ink(int x, int y, int inkValue, double coverage) {
        if (x < 0 || y < 0 || x >= p.width || y >= p.height || coverage <= 0) return;
        uint8_t& v = p.pixels[size_t(y) * size_t(p.width) + size_t(x)];
        const double c = std::min(coverage, 1.0);
        const int mixed = int(std::lround(v * (1 - c) + inkValue * c));
        v = uint8_t(std::min<int>(v, mixed));
    }
    void box(int x0, int y0, int x1, int y1, int inkValue) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                ink(x, y, inkValue, 1);
    }
    // A round pen of the given radius at a point, with a soft edge.
    void dot(double cx, double cy, double radius, int inkValue) {
        const int r = int(std::ceil(radius + 1));
        for (int y = int(cy) - r; y <= int(cy) + r; ++y)
            for (int x = int(cx) - r; x <= int(cx) + r; ++x) {
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                ink(x, y, inkValue, radius + 0.5 - d);
            }
    }
    // The pen drawn from (x0, y0) to (x1, y1) without gaps.
    void stroke(double x0, double y0, double x1, double y1, double radius, int inkValue) {
        const int steps = std::max(1, int(std::hypot(x1 - x0, y1 - y0) * 2));
        for (int i = 1; i <= steps; ++i)
            dot(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, radius, inkValue);
    }
};

} // namespace chequeDetail

// A cheque at 200 dpi is about 1150 × 550 pixels (146 × 70 mm).
inline GreyPicture chequePicture(int width, int height, unsigned seed) {
    GreyPicture p;
    p.width = width;
    p.height = height;
    p.pixels.resize(size_t(width) * size_t(height));
    std::mt19937 rng(seed);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    auto whole = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

    // The tinted paper: a soft tone across the cheque, a fine wavy security print and a little noise.
    const double tint = uniform(196, 214), phase = uniform(0, 6.28), pitch = uniform(0.09, 0.13);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double wave = std::sin(x * pitch + 4 * std::sin(y * 0.021 + phase));
            const double line = std::sin((x + 2 * y) * 0.23) > 0.93 ? -6 : 0;
            const double v = tint + 8 * double(x) / width - 5 * double(y) / height + 4 * wave + line +
                             double(whole(-2, 2));
            p.pixels[size_t(y) * size_t(width) + size_t(x)] = uint8_t(std::clamp(v, 0.0, 255.0));
        }
    chequeDetail::Canvas c{p};

    // Printed words: rows of small letter blocks with gaps.
    auto printed = [&](int x, int y, int length, int size, int inkValue) {
        const int end = std::min(x + length, width - 4);
        while (x < end) {
            const int letters = whole(2, 8);
            for (int i = 0; i < letters && x < end; ++i) {
                const int w = whole(size / 2, size), h = whole(size * 2 / 3, size + size / 3);
                const int stem = std::max(1, size / 5);
                c.box(x, y + size + size / 3 - h, x + stem, y + size + size / 3, inkValue); // a stem
                c.box(x, y + size + size / 3 - stem, x + w, y + size + size / 3, inkValue); // a foot
                if (whole(0, 1)) c.box(x + w - stem, y + size / 2, x + w, y + size + size / 3, inkValue);
                x += w + stem + 1;
            }
            x += size;
        }
    };
    const int u = std::max(4, height / 60);                         // one unit of type
    printed(width / 30, height / 20, width / 3, 3 * u, 45);         // the bank's name
    printed(width / 30, height / 20 + 5 * u, width / 4, 2 * u, 70); // its address
    printed(width * 3 / 4, height / 20, width / 5, 2 * u, 60);      // the cheque number
    printed(width / 30, height * 3 / 10, width / 10, 2 * u, 60);    // "pay to"
    printed(width / 30, height / 2, width / 8, 2 * u, 60);          // "the sum of"
    // Rules: the payee line, the amount line, the date line and the box of the figures.
    const int payee = height * 3 / 10 + 3 * u, sum = height / 2 + 3 * u;
    c.box(width / 6, payee, width * 7 / 10, payee + 2, 80);
    c.box(width / 6, sum, width * 7 / 10, sum + 2, 80);
    c.box(width * 3 / 5, height / 6 + 3 * u, width * 9 / 10, height / 6 + 3 * u + 2, 80);
    const int bx0 = width * 3 / 4, by0 = height * 3 / 10 - u, bx1 = width * 19 / 20, by1 = by0 + 6 * u;
    c.box(bx0, by0, bx1, by0 + 2, 70);
    c.box(bx0, by1 - 2, bx1, by1, 70);
    c.box(bx0, by0, bx0 + 2, by1, 70);
    c.box(bx1 - 2, by0, bx1, by1, 70);

    // A hand-like line of writing: a pen that moves right in loops, lifting between words.
    auto handwriting = [&](double x, double baseline, double length, double size, double pen) {
        const double end = std::min(x + length, width - size);
        while (x < end) {
            const int letters = whole(3, 7);
            const double slant = uniform(0.2, 0.4), loop = uniform(0.8, 1.3), wide = uniform(0.7, 1.1);
            double px = -1, py = 0;
            for (double t = 0; t < letters * 6.283 && x < end; t += 0.05) {
                const double tall = std::sin(t * 0.5 + x) > 0.7 ? 1.7 : 1; // an ascender now and then
                const double y = baseline - size * tall * 0.5 * (1 - std::cos(t * loop));
                const double at = x + size * 0.35 * wide * std::sin(t * loop) + slant * (baseline - y);
                if (px >= 0) c.stroke(px, py, at, y, pen, 35);
                px = at;
                py = y;
                x += size * 0.012 * wide;
            }
            x += size * uniform(0.8, 1.6);
        }
    };
    handwriting(width / 5, payee - u / 2, width * 0.45, 3.2 * u, 1.2);         // the payee
    handwriting(width / 5, sum - u / 2, width * 0.40, 3.0 * u, 1.2);           // the sum in words
    handwriting(bx0 + 2 * u, by1 - 2 * u, (bx1 - bx0) * 0.75, 3.0 * u, 1.3);   // the figures
    handwriting(width * 0.62, height / 6 + 2 * u, width * 0.25, 2.6 * u, 1.1); // the date

    // The signature: a few large loops and a flourish.
    {
        double x = width * 0.65, y = height * 0.72;
        const double size = height * 0.08;
        double px = x + size * 0.5, py = y;
        for (double t = 0; t < 40; t += 0.05) {
            const double nx = x + t * size * 0.09 + size * 0.5 * std::cos(t * 1.7);
            const double ny = y - size * std::sin(t * 1.1) * std::cos(t * 0.31);
            c.stroke(px, py, nx, ny, 1.4, 30);
            px = nx;
            py = ny;
        }
        c.stroke(x, y + size * 0.4, x + size * 4, y + size * 0.2, 1.2, 40);
    }

    // The code line: a band of heavy glyph-like marks near the bottom edge.
    {
        const int band = height - height / 12, glyph = std::max(6, height / 26);
        int x = width / 8;
        for (int i = 0; i < 34 && x + glyph < width - 20; ++i) {
            if (whole(0, 7) == 0) {
                x += glyph;
                continue;
            }
            const int bars = whole(2, 4);
            for (int b = 0; b < bars; ++b) {
                const int h = whole(glyph / 2, glyph);
                c.box(x + b * glyph / bars, band - h, x + b * glyph / bars + glyph / (2 * bars) + 1, band,
                      25);
            }
            x += glyph + glyph / 3;
        }
    }
    return p;
}

} // namespace cqtest
