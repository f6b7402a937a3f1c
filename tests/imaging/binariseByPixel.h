// The three binarisation methods decided pixel by pixel, in the pixels' order, as their rules read: the
// loops the library ran before its fast paths. Their one shortcut is that eight pixels at or above the
// threshold are white (and, in the line average, reset the running level). The equivalence tests hold the
// library's fast paths to these, and the benchmarks measure the library against them.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "binarize.h"

namespace cqtest::byPixel {

constexpr int64_t kWhiteState = 0;
constexpr int64_t kBlackState = 1;

// One output row: full bytes of 8 pixels, then the remaining pixels in a last byte whose unused low bits
// are 1. black(x, tail) decides pixel x, in pixel order; tail is true for the remaining pixels.
template <class Decide> inline void emitRow(uint8_t* out, int width, Decide&& black) {
    const int full = width / 8;
    int x = 0;
    for (int i = 0; i < full; ++i) {
        unsigned b = 0;
        for (int k = 0; k < 8; ++k, ++x)
            b = b << 1 | (black(x, false) ? 1u : 0u);
        out[i] = uint8_t(b);
    }
    const int rest = width % 8;
    if (rest) {
        unsigned b = 0xFFu >> rest;
        for (int k = 0; k < rest; ++k, ++x)
            if (black(x, true)) b |= 0x80u >> k;
        out[full] = uint8_t(b);
    }
}

// Whether all eight pixels from p on are at least t: the white run that most of a cheque is.
inline bool eightAtLeast(const uint8_t* p, int64_t t) {
    if (t <= 0) return true;
    if (t > 255) return false;
#if defined(__SSE2__)
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i level = _mm_set1_epi8(char(uint8_t(t)));
    return (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, level), v)) & 0xFF) == 0xFF;
#else
    for (int k = 0; k < 8; ++k)
        if (p[k] < t) return false;
    return true;
#endif
}

inline int64_t rowMean(const uint8_t* row, int width) {
    // Eight pixels a step: the bytes added in pairs into four 16-bit lanes, which hold 128 steps.
    constexpr uint64_t kEven = 0x00FF00FF00FF00FFull;
    uint64_t sum = 0;
    int x = 0;
    while (width - x >= 8) {
        uint64_t lanes = 0;
        for (int steps = 0; steps < 128 && width - x >= 8; ++steps, x += 8) {
            uint64_t w;
            std::memcpy(&w, row + x, sizeof w);
            lanes += (w & kEven) + ((w >> 8) & kEven);
        }
        sum += (lanes & 0xFFFF) + (lanes >> 16 & 0xFFFF) + (lanes >> 32 & 0xFFFF) + (lanes >> 48);
    }
    for (; x < width; ++x)
        sum += row[x];
    return int64_t(sum / uint64_t(width));
}

inline void fixedThreshold(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride, int width,
                           int height, int64_t p) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = src + size_t(y) * srcStride;
        uint8_t* out = dst + size_t(y) * dstStride;
        const int full = width / 8;
        for (int i = 0; i < full; ++i) {
            const uint8_t* px = row + 8 * i;
            unsigned b = 0;
            if (!eightAtLeast(px, p))
                for (int k = 0; k < 8; ++k)
                    b = b << 1 | (px[k] < p ? 1u : 0u);
            out[i] = uint8_t(b);
        }
        emitRow(out + full, width % 8, [&](int x, bool) { return row[8 * full + x] < p; });
    }
}

inline void lineAverage(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride, int width,
                        int height, int64_t p) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = src + size_t(y) * srcStride;
        const int64_t m = rowMean(row, width);
        int64_t t = (3 * m + 225) / 4 - p + 20;
        t = std::min<int64_t>(t, 230);
        t = std::max<int64_t>(t, 110 - p / 4);
        int64_t u = t; // the running level
        auto black = [&](int64_t v, bool tail) {
            if (v >= t) {
                u = t;
                return false;
            }
            // The remaining pixels of the row follow p in place of 40, with no test against 100.
            const int64_t step = tail ? p : 40;
            if (v < u || (!tail && v < 100)) {
                if (v < u - step) u = v + step;
                return true;
            }
            return false;
        };
        uint8_t* out = dst + size_t(y) * dstStride;
        const int full = width / 8;
        for (int i = 0; i < full; ++i) {
            const uint8_t* px = row + 8 * i;
            if (eightAtLeast(px, t)) { // eight white pixels, each of which resets the level
                out[i] = 0;
                u = t;
                continue;
            }
            unsigned b = 0;
            for (int k = 0; k < 8; ++k)
                b = b << 1 | (black(px[k], false) ? 1u : 0u);
            out[i] = uint8_t(b);
        }
        // emitRow's "tail" is the last partial byte: its pixels are all tail pixels here.
        emitRow(out + full, width % 8, [&](int x, bool) { return black(row[8 * full + x], true); });
    }
}

inline void adaptive(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride, int width,
                     int height, int64_t p) {
    if (height <= 0) return;
    // Row 0, one-dimensional.
    int64_t state = kWhiteState, high = 0, low = 255, t = 180;
    emitRow(dst, width, [&](int x, bool) {
        const int64_t v = src[x];
        if (state == kWhiteState) {
            if (v < t) {
                t = std::max<int64_t>(v + 25, 125);
                low = v;
                state = kBlackState;
                return true;
            }
            if (v > high) {
                high = v;
                t = std::min<int64_t>(v - 25, 200);
            }
            return false;
        }
        if (v <= t) {
            if (v < low) {
                low = v;
                t = std::max<int64_t>(v + 25, 110);
            }
            return true;
        }
        t = std::min<int64_t>(v - 25, 200);
        state = kWhiteState;
        high = v;
        return false;
    });
    // Later rows against the row above, its grey values and its bits. The state carries over; before row 1
    // it is the colour of the last pixel of row 0.
    for (int y = 1; y < height; ++y) {
        const uint8_t* row = src + size_t(y) * srcStride;
        const uint8_t* above = row - srcStride;
        const uint8_t* aboveBits = dst + size_t(y - 1) * dstStride;
        const int64_t level = y == 1 ? 190 : rowMean(above, width);
        const int64_t hi = std::min<int64_t>(level + 35 - p, 220);
        const int64_t lo = std::max<int64_t>(std::min<int64_t>(level - 35 - p, 130), 105);
        emitRow(dst + size_t(y) * dstStride, width, [&](int x, bool) {
            const int64_t v = row[x];
            const int64_t left = x > 0 ? row[x - 1] : above[width - 1];
            const int64_t up = above[x];
            const bool upBlack = (aboveBits[x >> 3] >> (7 - (x & 7))) & 1;
            bool black;
            if (v > hi) {
                black = false;
            } else if (v < lo) {
                black = true;
            } else if (state == kWhiteState && !upBlack) {
                const int64_t d = left > up ? left - v : up - v;
                black = d > p;
            } else if (state == kBlackState && upBlack) {
                // Left brighter: stays black while v is within p of up. Otherwise white only when left
                // exceeds up by more than p, which p >= 0 never allows: black.
                black = left > up ? v - up <= p : !(left - up > p);
            } else if (state == kWhiteState) { // above black
                black = left - v > v - up ? left - v > p : v - up <= p;
            } else { // black, above white
                black = up - v < v - left ? !(v - left > p) : up - v > p;
            }
            state = black ? kBlackState : kWhiteState;
            return black;
        });
    }
}

// binarise() of the library, pixel by pixel: the same arguments and rows.
inline int binarise(const uint8_t* source, uint8_t* destination, int width, int height, uint32_t method,
                    uint32_t parameter, BinariseLayout layout = BinariseLayout::Packed) {
    if (method > kBinariseAdaptive || !source || !destination || width <= 0 || height < 0) return 0;
    const size_t in = binariseSourceStride(width, layout);
    const size_t out = binariseDestinationStride(width, layout);
    const int64_t p = parameter;
    if (method == kBinariseFixed)
        fixedThreshold(source, in, destination, out, width, height, p);
    else if (method == kBinariseLineAverage)
        lineAverage(source, in, destination, out, width, height, p);
    else
        adaptive(source, in, destination, out, width, height, p);
    return 1;
}

} // namespace cqtest::byPixel
