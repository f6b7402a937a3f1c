#include "transposeKernel.h"
#include "vectorUnits.h"

#include <algorithm>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// For a byte, 255 - v equals v with every bit flipped (10 becomes 245), which is why the vector
// routes can invert with an xor against 0xFF.
template <bool Invert> inline uint8_t value(uint8_t v) {
    return Invert ? uint8_t(255 - v) : v;
}

template <bool Invert>
void scalarLines(const uint8_t* src, ptrdiff_t lineStride, int first, int end, int pixels, uint8_t* dst,
                 ptrdiff_t rowStep, int colStep) {
    for (int i = first; i < end; ++i) {
        const uint8_t* s = src + i * lineStride;
        uint8_t* d = dst + ptrdiff_t(i) * colStep;
        for (int j = 0; j < pixels; ++j)
            d[j * rowStep] = value<Invert>(s[j]);
    }
}

#if defined(__SSE2__)

// r[t] byte k becomes r[k] byte t.
inline void transpose16(__m128i (&r)[16]) {
    // Each stage doubles the number of lines whose bytes for one pixel lie side by side: 2 in b, 4
    // in c, 8 in d, 16 back in r. Separate arrays are needed because each input register feeds two
    // outputs.
    __m128i b[16], c[16], d[16];
#pragma GCC unroll 16
    for (int k = 0; k < 8; ++k) {
        b[2 * k] = _mm_unpacklo_epi8(r[2 * k], r[2 * k + 1]);
        b[2 * k + 1] = _mm_unpackhi_epi8(r[2 * k], r[2 * k + 1]);
    }
#pragma GCC unroll 16
    for (int m = 0; m < 4; ++m) {
        c[4 * m + 0] = _mm_unpacklo_epi16(b[4 * m], b[4 * m + 2]);
        c[4 * m + 1] = _mm_unpackhi_epi16(b[4 * m], b[4 * m + 2]);
        c[4 * m + 2] = _mm_unpacklo_epi16(b[4 * m + 1], b[4 * m + 3]);
        c[4 * m + 3] = _mm_unpackhi_epi16(b[4 * m + 1], b[4 * m + 3]);
    }
#pragma GCC unroll 16
    for (int g = 0; g < 2; ++g)
#pragma GCC unroll 16
        for (int x = 0; x < 4; ++x) {
            d[8 * g + 2 * x] = _mm_unpacklo_epi32(c[8 * g + x], c[8 * g + 4 + x]);
            d[8 * g + 2 * x + 1] = _mm_unpackhi_epi32(c[8 * g + x], c[8 * g + 4 + x]);
        }
#pragma GCC unroll 16
    for (int y = 0; y < 8; ++y) {
        r[2 * y] = _mm_unpacklo_epi64(d[y], d[8 + y]);
        r[2 * y + 1] = _mm_unpackhi_epi64(d[y], d[8 + y]);
    }
}

// Lines i0 .. i0 + 15, pixels j0 .. j0 + 15.
template <bool Invert, int ColStep>
inline void tile(const uint8_t* src, ptrdiff_t lineStride, int i0, int j0, uint8_t* dst, ptrdiff_t rowStep) {
    __m128i r[16];
// Leftmost destination column first: line i0 + t, or i0 + 15 - t when the columns run to the left.
#pragma GCC unroll 16
    for (int t = 0; t < 16; ++t) {
        int line = ColStep > 0 ? i0 + t : i0 + 15 - t;
        // Unaligned loads are required: the stride is arbitrary and a tile moved back at the edge
        // can start at any pixel.
        r[t] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + line * lineStride + j0));
    }
    transpose16(r);
    uint8_t* d = dst + (ColStep > 0 ? ptrdiff_t(i0) : -ptrdiff_t(i0 + 15)) + j0 * rowStep;
    const __m128i ones = _mm_set1_epi8(char(0xFF));
#pragma GCC unroll 16
    for (int k = 0; k < 16; ++k) {
        __m128i v = Invert ? _mm_xor_si128(r[k], ones) : r[k];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k * rowStep), v);
    }
}

// Tiles in blocks of 64 lines by 64 pixels, so that a block's source and destination bytes stay in the
// first-level cache while it is turned. The last tile of each dimension overlaps its neighbour instead of
// running short: it writes the same values again.
template <bool Invert, int ColStep>
void tiledLines(const uint8_t* src, ptrdiff_t lineStride, int lines, int pixels, uint8_t* dst,
                ptrdiff_t rowStep) {
    constexpr int kBlock = 64;
    for (int ib = 0; ib < lines; ib += kBlock)
        for (int jb = 0; jb < pixels; jb += kBlock)
            for (int i0 = ib; i0 < ib + kBlock && i0 < lines; i0 += 16)
                for (int j0 = jb; j0 < jb + kBlock && j0 < pixels; j0 += 16)
                    tile<Invert, ColStep>(src, lineStride, std::min(i0, lines - 16),
                                          std::min(j0, pixels - 16), dst, rowStep);
}

#if defined(__x86_64__)
// Defined only where the AVX2 tiles are compiled, so that transpose refers to them only in those
// builds.
#define CQ_HAVE_AVX2_TILES 1

// The same tile with 256-bit registers: lines t and t + 8 share a register, each 128-bit lane turned on
// its own, the halves of every column joined at the end.
template <bool Invert, int ColStep>
__attribute__((target("avx2"))) inline void tileAvx2(const uint8_t* src, ptrdiff_t lineStride, int i0, int j0,
                                                     uint8_t* dst, ptrdiff_t rowStep) {
    auto row = [&](int t) {
        int line = ColStep > 0 ? i0 + t : i0 + 15 - t;
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + line * lineStride + j0));
    };
    __m256i r[8], b[8], c[8], d[8];
#pragma GCC unroll 8
    // Unpack instructions work inside each 128-bit lane, so pairing line t with line t + 8 lets
    // three stages do for 16 lines what they otherwise do for 8.
    for (int t = 0; t < 8; ++t)
        r[t] = _mm256_inserti128_si256(_mm256_castsi128_si256(row(t)), row(t + 8), 1);
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        b[2 * k] = _mm256_unpacklo_epi8(r[2 * k], r[2 * k + 1]);
        b[2 * k + 1] = _mm256_unpackhi_epi8(r[2 * k], r[2 * k + 1]);
    }
#pragma GCC unroll 2
    for (int m = 0; m < 2; ++m) {
        c[4 * m + 0] = _mm256_unpacklo_epi16(b[4 * m], b[4 * m + 2]);
        c[4 * m + 1] = _mm256_unpackhi_epi16(b[4 * m], b[4 * m + 2]);
        c[4 * m + 2] = _mm256_unpacklo_epi16(b[4 * m + 1], b[4 * m + 3]);
        c[4 * m + 3] = _mm256_unpackhi_epi16(b[4 * m + 1], b[4 * m + 3]);
    }
#pragma GCC unroll 4
    for (int x = 0; x < 4; ++x) {
        d[2 * x] = _mm256_unpacklo_epi32(c[x], c[4 + x]);
        d[2 * x + 1] = _mm256_unpackhi_epi32(c[x], c[4 + x]);
    }
    // d[y]: columns 2y and 2y + 1, lines 0-7 in the low lane and 8-15 in the high one.
    uint8_t* out = dst + (ColStep > 0 ? ptrdiff_t(i0) : -ptrdiff_t(i0 + 15)) + j0 * rowStep;
    const __m256i ones = _mm256_set1_epi8(char(0xFF));
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) {
        __m256i e = _mm256_permute4x64_epi64(d[y], 0xD8);
        if (Invert) e = _mm256_xor_si256(e, ones);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (2 * y) * rowStep), _mm256_castsi256_si128(e));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (2 * y + 1) * rowStep),
                         _mm256_extracti128_si256(e, 1));
    }
}

// The target attribute compiles this for AVX2 whatever the build's baseline is, so it may be
// called only after wideVectorsUsable() has returned true.
template <bool Invert, int ColStep>
__attribute__((target("avx2"))) void tiledLinesAvx2(const uint8_t* src, ptrdiff_t lineStride, int lines,
                                                    int pixels, uint8_t* dst, ptrdiff_t rowStep) {
    constexpr int kBlock = 64;
    for (int ib = 0; ib < lines; ib += kBlock)
        for (int jb = 0; jb < pixels; jb += kBlock)
            for (int i0 = ib; i0 < ib + kBlock && i0 < lines; i0 += 16)
                for (int j0 = jb; j0 < jb + kBlock && j0 < pixels; j0 += 16)
                    tileAvx2<Invert, ColStep>(src, lineStride, std::min(i0, lines - 16),
                                              std::min(j0, pixels - 16), dst, rowStep);
}

#endif

#endif

template <bool Invert>
void transpose(const uint8_t* src, ptrdiff_t lineStride, int lines, int pixels, uint8_t* dst,
               ptrdiff_t rowStep, int colStep) {
#if defined(__SSE2__)
    // Both tile routes move whole 16 x 16 squares and cannot handle a smaller dimension.
    if (lines >= 16 && pixels >= 16) {
#if defined(CQ_HAVE_AVX2_TILES)
        if (wideVectorsUsable()) {
            if (colStep > 0)
                tiledLinesAvx2<Invert, 1>(src, lineStride, lines, pixels, dst, rowStep);
            else
                tiledLinesAvx2<Invert, -1>(src, lineStride, lines, pixels, dst, rowStep);
            return;
        }
#endif
        if (colStep > 0)
            tiledLines<Invert, 1>(src, lineStride, lines, pixels, dst, rowStep);
        else
            tiledLines<Invert, -1>(src, lineStride, lines, pixels, dst, rowStep);
        return;
    }
#endif
    scalarLines<Invert>(src, lineStride, 0, lines, pixels, dst, rowStep, colStep);
}

} // namespace

void transposeLines(const uint8_t* src, ptrdiff_t lineStride, int lines, int pixels, uint8_t* dst,
                    ptrdiff_t rowStep, int colStep, bool invert) {
    if (lines <= 0 || pixels <= 0) return;
    if (invert)
        transpose<true>(src, lineStride, lines, pixels, dst, rowStep, colStep);
    else
        transpose<false>(src, lineStride, lines, pixels, dst, rowStep, colStep);
}
