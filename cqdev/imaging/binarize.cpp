#include "binarize.h"

#include <algorithm>
#include <array>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "allocator.h"
#include "traceLog.h"
#include "vectorUnits.h"

// Each method decides its pixels in order, one state carried from pixel to pixel. The loops below work
// on sixteen pixels at a time wherever the state lets them: the decisions that do not depend on the state
// are made for all sixteen in vector registers, and only what the state chooses between is chained
// pixel after pixel, through small tables. The remaining pixels of a row go one by one.

namespace {

constexpr int kWhiteState = 0;
constexpr int kBlackState = 1;

// Byte value with its bits in the opposite order: a vector compare gives pixel 0 in bit 0, a row of
// output bits wants it in bit 7.
constexpr std::array<uint8_t, 256> kReversed = [] {
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v)
        for (int k = 0; k < 8; ++k)
            if (v >> k & 1) t[size_t(v)] |= uint8_t(0x80 >> k);
    return t;
}();

// The last, partly used byte of a row: its unused low bits are 1. black(x) decides pixel x, in order.
template <class Decide> inline void emitTail(uint8_t* out, int width, Decide&& black) {
    const int full = width / 8, rest = width % 8;
    if (!rest) return;
    unsigned b = 0xFFu >> rest;
    for (int k = 0; k < rest; ++k)
        if (black(8 * full + k)) b |= 0x80u >> k;
    out[full] = uint8_t(b);
}

// Eight pixels decided one by one into one byte, most significant bit first.
template <class Decide> inline uint8_t byteOf(int x, Decide&& black) {
    unsigned b = 0;
    for (int k = 0; k < 8; ++k)
        b = b << 1 | (black(x + k) ? 1u : 0u);
    return uint8_t(b);
}

int64_t rowMean(const uint8_t* row, int width) {
    uint64_t sum = 0;
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = zero;
    for (; x + 16 <= width; x += 16)
        acc = _mm_add_epi64(acc,
                            _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), zero));
    sum = uint64_t(_mm_cvtsi128_si64(acc)) + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
#endif
    for (; x < width; ++x)
        sum += row[x];
    return int64_t(sum / uint64_t(width));
}

#if defined(__SSE2__)
inline __m128i load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline __m128i load8(const uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
// All-ones bytes where v is at least the level (unsigned).
inline __m128i atLeastMask(__m128i v, __m128i level) {
    return _mm_cmpeq_epi8(_mm_max_epu8(v, level), v);
}
// Bit k: byte k of v is at least the level (unsigned).
inline unsigned atLeast(__m128i v, __m128i level) {
    return unsigned(_mm_movemask_epi8(atLeastMask(v, level)));
}
// All-ones bytes where a > b (unsigned).
inline __m128i above(__m128i a, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(a, b), zero), _mm_set1_epi8(-1));
}
inline unsigned bitsOf(__m128i m) {
    return unsigned(_mm_movemask_epi8(m));
}
#endif

#if defined(__x86_64__)
#define CQ_WIDE __attribute__((target("avx2")))
// Thirty-two pixels with each group of eight in the opposite order, so that a compare's bit mask is the
// four output bytes as they lie in memory (pixel 0 of each group in bit 7 of its byte).
CQ_WIDE inline __m256i load32Reversed(const uint8_t* p) {
    const __m256i order = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, //
                                           7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    return _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), order);
}
// Bit k: byte k of v is at least the level (unsigned).
CQ_WIDE inline uint32_t atLeast32(__m256i v, __m256i level) {
    return uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(v, level), v)));
}
CQ_WIDE inline void store4(uint8_t* out, uint32_t bytes) {
    std::memcpy(out, &bytes, 4);
}
#endif

#if defined(__x86_64__)
// The full bytes of a row of the fixed threshold, four at a time; the number done.
CQ_WIDE int fixedWide(const uint8_t* row, uint8_t* out, int full, uint8_t p) {
    const __m256i level = _mm256_set1_epi8(char(p));
    int i = 0;
    for (; i + 4 <= full; i += 4)
        store4(out + i, ~atLeast32(load32Reversed(row + 8 * i), level));
    return i;
}
#endif

void fixedThreshold(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride, int width,
                    int height, int64_t p) {
    const int full = width / 8;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = src + size_t(y) * srcStride;
        uint8_t* out = dst + size_t(y) * dstStride;
        int i = 0;
        if (p <= 0 || p > 255) {
            std::memset(out, p > 255 ? 0xFF : 0x00, size_t(full));
            i = full;
        }
#if defined(__x86_64__)
        if (i < full && wideVectorsUsable()) i = fixedWide(row, out, full, uint8_t(p));
#endif
#if defined(__SSE2__)
        const __m128i level = _mm_set1_epi8(char(uint8_t(p)));
        for (; i + 2 <= full; i += 2) {
            const unsigned black = ~atLeast(load16(row + 8 * i), level);
            out[i] = kReversed[black & 0xFF];
            out[i + 1] = kReversed[black >> 8 & 0xFF];
        }
#endif
        for (; i < full; ++i)
            out[i] = byteOf(8 * i, [&](int x) { return row[x] < p; });
        emitTail(out, width, [&](int x) { return row[x] < p; });
    }
}

#if defined(__SSE2__)
// The line average's full-byte pixels, n (8 or 16) at a time, for a threshold t of 1 to 230. The level
// after each pixel follows from the pixels alone: a pixel at or above t sets it to t, and any other pixel
// v leaves min(level, v + 40) (a black pixel more than 40 below the level lowers it to v + 40; any other
// stays at or above it). So the level after pixel k is t or the level before the stretch, lowered by the
// smallest v + 40 since the last pixel at or above t: a prefix minimum that restarts at such pixels,
// taken for all the pixels at once in four steps. A pixel below t is black when it lies below the level
// before it or below 100.
struct LevelWalk {
    int t;
    __m128i threshold = level(t), floor = level(t - 40), dark = level(100);
    explicit LevelWalk(int t) : t(t) {}
    // The black pixels (pixel 0 in bit 0); u is the running level before and after.
    unsigned black(__m128i v, int n, int& u) const {
        const unsigned all = (1u << n) - 1;
        const __m128i reset = atLeastMask(v, threshold); // v >= t
        const unsigned white = bitsOf(reset) & all;
        if (u == t) { // the level stays unless a pixel lies more than 40 below it
            if (!(~atLeast(v, floor) & all)) return ~white & all;
        } else if (white == all) {
            u = t;
            return 0;
        }
        const __m128i before = _mm_cvtsi32_si128(u); // u in pixel 0's place
        // Per pixel, what it leaves the level at within its stretch: t after a reset, else v + 40.
        __m128i x = pick(reset, threshold, _mm_adds_epu8(v, _mm_set1_epi8(40)));
        __m128i restart = reset;
        x = scanStep<1>(x, restart);
        x = scanStep<2>(x, restart);
        x = scanStep<4>(x, restart);
        x = scanStep<8>(x, restart);
        // The pixels before the first reset start from the level u.
        x = pick(restart, x, _mm_min_epu8(x, _mm_set1_epi8(char(uint8_t(u)))));
        // The level before each pixel: the one after its left neighbour, u before pixel 0.
        const __m128i previous = _mm_or_si128(_mm_slli_si128(x, 1), before);
        const __m128i below = above(previous, v), veryDark = above(dark, v);
        alignas(16) uint8_t after[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(after), x);
        u = after[n - 1];
        return bitsOf(_mm_andnot_si128(reset, _mm_or_si128(below, veryDark))) & all;
    }
    static __m128i level(int value) { return _mm_set1_epi8(char(uint8_t(std::clamp(value, 0, 255)))); }
    static __m128i pick(__m128i c, __m128i a, __m128i b) {
        return _mm_or_si128(_mm_and_si128(c, a), _mm_andnot_si128(c, b));
    }
    // One step of the prefix minimum: a pixel takes the minimum with the pixel s places before it unless
    // a reset lies between them; the restart marks spread by s.
    template <int S> static __m128i scanStep(__m128i x, __m128i& restart) {
        const __m128i none = _mm_srli_si128(_mm_set1_epi8(-1), 16 - S); // 255 in the first S places
        const __m128i earlier = _mm_or_si128(_mm_slli_si128(x, S), none);
        x = pick(restart, x, _mm_min_epu8(x, earlier));
        restart = _mm_or_si128(restart, _mm_slli_si128(restart, S));
        return x;
    }
};
#endif

#if defined(__x86_64__)
// The full bytes of a row, four at a time while the level stands at the threshold and no pixel lies
// more than 40 below it, else sixteen pixels at a time through the walk; the number done.
CQ_WIDE int averageWide(const uint8_t* row, uint8_t* out, int full, const LevelWalk& walk, int& u) {
    const __m256i threshold = _mm256_set1_epi8(char(uint8_t(walk.t)));
    const __m256i floor = _mm256_set1_epi8(char(uint8_t(std::max(walk.t - 40, 0))));
    int i = 0;
    for (; i + 4 <= full; i += 4) {
        if (u == walk.t) {
            const __m256i v = load32Reversed(row + 8 * i);
            if (atLeast32(v, floor) == 0xFFFFFFFFu) {
                store4(out + i, ~atLeast32(v, threshold));
                continue;
            }
        }
        for (int k = i; k < i + 4; k += 2) {
            const unsigned b = walk.black(load16(row + 8 * k), 16, u);
            out[k] = kReversed[b & 0xFF];
            out[k + 1] = kReversed[b >> 8 & 0xFF];
        }
    }
    return i;
}
#endif

void lineAverage(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride, int width, int height,
                 int64_t p) {
    const int full = width / 8;
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = src + size_t(y) * srcStride;
        uint8_t* out = dst + size_t(y) * dstStride;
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
        int i = 0;
        if (t <= 0) { // every pixel is at or above the threshold
            std::memset(out, 0, size_t(full));
            i = full;
        }
#if defined(__SSE2__)
        if (i < full) {
            const LevelWalk walk{int(t)};
            int level = int(u);
#if defined(__x86_64__)
            if (wideVectorsUsable()) i = averageWide(row, out, full, walk, level);
#endif
            for (; i + 2 <= full; i += 2) {
                const unsigned b = walk.black(load16(row + 8 * i), 16, level);
                out[i] = kReversed[b & 0xFF];
                out[i + 1] = kReversed[b >> 8 & 0xFF];
            }
            if (i < full) {
                out[i] = kReversed[walk.black(load8(row + 8 * i), 8, level) & 0xFF];
                ++i;
            }
            u = level;
        }
#endif
        for (; i < full; ++i)
            out[i] = byteOf(8 * i, [&](int x) { return black(row[x], false); });
        // emitTail's pixels are all tail pixels here.
        emitTail(out, width, [&](int x) { return black(row[x], true); });
    }
}

// The adaptive method's decision for a pixel of row 1 on, given its state and whether the pixel above
// came out black.
struct AdaptiveRow {
    int64_t hi, lo, p;
    bool decide(int64_t v, int64_t left, int64_t up, bool upBlack, int state) const {
        if (v > hi) return false;
        if (v < lo) return true;
        if (state == kWhiteState && !upBlack) return (left > up ? left - v : up - v) > p;
        // Left brighter: stays black while v is within p of up. Otherwise white only when left exceeds
        // up by more than p, which p >= 0 never allows: black.
        if (state == kBlackState && upBlack) return left > up ? v - up <= p : !(left - up > p);
        if (state == kWhiteState) return left - v > v - up ? left - v > p : v - up <= p; // above black
        return up - v < v - left ? !(v - left > p) : up - v > p;                         // black, above white
    }
};

// The state chained through four pixels. Index: state × 256 + the four pixels' results in the white
// state × 16 + their results in the black state (pixel 0 in bit 0 of each). Entry: the four results,
// pixel 0 in bit 3; the last of them is the state after the four.
constexpr std::array<uint8_t, 512> kChain = [] {
    std::array<uint8_t, 512> t{};
    for (int s0 = 0; s0 < 2; ++s0)
        for (int w = 0; w < 16; ++w)
            for (int b = 0; b < 16; ++b) {
                int s = s0, r = 0;
                for (int k = 0; k < 4; ++k) {
                    s = (s ? b : w) >> k & 1;
                    r = r << 1 | s;
                }
                t[size_t(s0 * 256 + w * 16 + b)] = uint8_t(r);
            }
    return t;
}();

void adaptive(const uint8_t* src, size_t srcStride, uint8_t* dst, size_t dstStride, int width, int height,
              int64_t p) {
    if (height <= 0) return;
    const int full = width / 8;
    // Row 0, one-dimensional.
    int state = kWhiteState;
    {
        int64_t high = 0, low = 255, t = 180;
        auto first = [&](int x) {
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
        };
        for (int i = 0; i < full; ++i)
            dst[i] = byteOf(8 * i, first);
        emitTail(dst, width, first);
    }
    // Later rows against the row above, its grey values and its bits. The state carries over; before row 1
    // it is the colour of the last pixel of row 0.
    for (int y = 1; y < height; ++y) {
        const uint8_t* row = src + size_t(y) * srcStride;
        const uint8_t* up = row - srcStride;
        const uint8_t* upBits = dst + size_t(y - 1) * dstStride;
        uint8_t* out = dst + size_t(y) * dstStride;
        const int64_t level = y == 1 ? 190 : rowMean(up, width);
        const AdaptiveRow rule{std::min<int64_t>(level + 35 - p, 220),
                               std::max<int64_t>(std::min<int64_t>(level - 35 - p, 130), 105), p};
        auto pixel = [&](int x) {
            const int64_t left = x > 0 ? row[x - 1] : up[width - 1];
            const bool upBlack = (upBits[x >> 3] >> (7 - (x & 7))) & 1;
            const bool black = rule.decide(row[x], left, up[x], upBlack, state);
            state = black ? kBlackState : kWhiteState;
            return black;
        };
        int i = 0;
#if defined(__SSE2__)
        // Per pixel, the four rules that the state and the pixel above choose between, for all sixteen
        // pixels at once; then the state picks its way through them. Differences are taken with
        // saturation, so a difference below 0 reads as 0, which is never above p. A p above 255 acts as
        // 255: no difference of two pixels exceeds it.
        const __m128i ones = _mm_set1_epi8(-1), one = _mm_set1_epi8(1);
        const __m128i pv = _mm_set1_epi8(char(uint8_t(std::min<int64_t>(p, 255))));
        const bool allWhite = rule.hi < 0, noneWhite = rule.hi >= 255;
        const __m128i hi = _mm_set1_epi8(char(uint8_t(std::clamp<int64_t>(rule.hi, 0, 255))));
        const __m128i lo = _mm_set1_epi8(char(uint8_t(rule.lo))); // 105 to 130
        auto over = [&](__m128i d) { return above(d, pv); };      // d > p
        auto pick = [](__m128i c, __m128i a, __m128i b) {
            return _mm_or_si128(_mm_and_si128(c, a), _mm_andnot_si128(c, b));
        };
        auto block = [&](int x, __m128i v, __m128i l, __m128i u, int bytes) {
            const __m128i lv = _mm_subs_epu8(l, v), vu = _mm_subs_epu8(v, u);
            const __m128i uv = _mm_subs_epu8(u, v), vl = _mm_subs_epu8(v, l);
            const __m128i mean = _mm_avg_epu8(l, u); // (l + u + 1) / 2
            const __m128i floorMean = _mm_sub_epi8(mean, _mm_and_si128(_mm_xor_si128(l, u), one));
            // White state, white above: the brighter neighbour more than p above v.
            const unsigned ww = bitsOf(over(_mm_subs_epu8(_mm_max_epu8(l, u), v)));
            // White state, black above: l - v > v - u, that is l + u > 2v, then l - v > p; else v - u <= p.
            const unsigned wb = bitsOf(pick(above(mean, v), over(lv), _mm_xor_si128(over(vu), ones)));
            // Black state, white above: u - v < v - l, that is 2v > l + u, then v - l <= p; else u - v > p.
            const unsigned bw = bitsOf(pick(above(v, floorMean), _mm_xor_si128(over(vl), ones), over(uv)));
            // Black state, black above: l > u, then v - u <= p; else black.
            const unsigned bb = bitsOf(pick(above(l, u), _mm_xor_si128(over(vu), ones), ones));
            const unsigned forcedWhite = allWhite ? 0xFFFFu : noneWhite ? 0u : bitsOf(above(v, hi));
            const unsigned forcedBlack = bitsOf(above(lo, v)) & ~forcedWhite;
            const unsigned a = kReversed[upBits[x / 8]] | unsigned(kReversed[upBits[x / 8 + (bytes > 1)]])
                                                              << 8;
            const unsigned keep = ~forcedWhite & ~forcedBlack;
            const unsigned w = (((ww & ~a) | (wb & a)) & keep) | forcedBlack;
            const unsigned b = (((bw & ~a) | (bb & a)) & keep) | forcedBlack;
            for (int k = 0; k < bytes; ++k) {
                const unsigned first =
                    kChain[size_t(state * 256 + (w >> 8 * k & 15) * 16 + (b >> 8 * k & 15))];
                state = first & 1;
                const unsigned second =
                    kChain[size_t(state * 256 + (w >> (8 * k + 4) & 15) * 16 + (b >> (8 * k + 4) & 15))];
                state = second & 1;
                out[x / 8 + k] = uint8_t(first << 4 | second);
            }
        };
        // The pixel left of pixel 0 is the last pixel of the row above.
        const __m128i before = _mm_cvtsi32_si128(up[width - 1]);
        for (; i + 2 <= full; i += 2) {
            const int x = 8 * i;
            const __m128i v = load16(row + x);
            const __m128i l = x ? load16(row + x - 1) : _mm_or_si128(_mm_slli_si128(v, 1), before);
            block(x, v, l, load16(up + x), 2);
        }
        if (i < full) {
            const int x = 8 * i;
            const __m128i v = load8(row + x);
            const __m128i l = x ? load8(row + x - 1) : _mm_or_si128(_mm_slli_si128(v, 1), before);
            block(x, v, l, load8(up + x), 1);
            ++i;
        }
#endif
        for (; i < full; ++i)
            out[i] = byteOf(8 * i, pixel);
        emitTail(out, width, pixel);
    }
}

} // namespace

int binarise(const uint8_t* source, uint8_t* destination, int width, int height, uint32_t method,
             uint32_t parameter, BinariseLayout layout) {
    if (method > kBinariseAdaptive) {
        logPrintf("E\tbinarise(): method %u unknown", method);
        return 0;
    }
    if (!source || !destination || width <= 0 || height < 0) {
        logPrintf("E\tbinarise(): bad image %d x %d", width, height);
        return 0;
    }
    const size_t in = binariseSourceStride(width, layout);
    const size_t out = binariseDestinationStride(width, layout);
    const int64_t p = parameter;
    switch (method) {
    case kBinariseFixed:
        fixedThreshold(source, in, destination, out, width, height, p);
        break;
    case kBinariseLineAverage:
        lineAverage(source, in, destination, out, width, height, p);
        break;
    default:
        adaptive(source, in, destination, out, width, height, p);
        break;
    }
    return 1;
}

BinarisedImage binariseImage(const uint8_t* grey, uint32_t width, uint32_t height, uint32_t method,
                             uint32_t parameter) {
    BinarisedImage b;
    if (method > kBinariseAdaptive || !grey || width == 0 || width > 65535 || height > 65535) {
        logPrintf("E\tbinariseImage(): method %u, image %u x %u refused", method, width, height);
        b.result = -1;
        return b;
    }
    const size_t r = binariseRowBytes(int(width));
    const size_t bytes = (r + r / 2) * height;
    auto* data = static_cast<uint8_t*>(Lmalloc(bytes));
    if (!data) {
        logPrintf("E\tbinariseImage(): no memory for %zu bytes", bytes);
        return b;
    }
    std::memset(data, 255, bytes);
    binarise(grey, data, int(width), int(height), method, parameter, BinariseLayout::Packed);
    b.result = 1;
    b.data = data;
    b.width = uint32_t(r * 8);
    b.size = uint32_t(r * height);
    return b;
}
