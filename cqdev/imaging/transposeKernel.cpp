#include "transposeKernel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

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
    __m128i b[16], c[16], d[16];
    for (int k = 0; k < 8; ++k) {
        b[2 * k] = _mm_unpacklo_epi8(r[2 * k], r[2 * k + 1]);
        b[2 * k + 1] = _mm_unpackhi_epi8(r[2 * k], r[2 * k + 1]);
    }
    for (int m = 0; m < 4; ++m) {
        c[4 * m + 0] = _mm_unpacklo_epi16(b[4 * m], b[4 * m + 2]);
        c[4 * m + 1] = _mm_unpackhi_epi16(b[4 * m], b[4 * m + 2]);
        c[4 * m + 2] = _mm_unpacklo_epi16(b[4 * m + 1], b[4 * m + 3]);
        c[4 * m + 3] = _mm_unpackhi_epi16(b[4 * m + 1], b[4 * m + 3]);
    }
    for (int g = 0; g < 2; ++g)
        for (int x = 0; x < 4; ++x) {
            d[8 * g + 2 * x] = _mm_unpacklo_epi32(c[8 * g + x], c[8 * g + 4 + x]);
            d[8 * g + 2 * x + 1] = _mm_unpackhi_epi32(c[8 * g + x], c[8 * g + 4 + x]);
        }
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
    for (int t = 0; t < 16; ++t) {
        int line = ColStep > 0 ? i0 + t : i0 + 15 - t;
        r[t] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + line * lineStride + j0));
    }
    transpose16(r);
    uint8_t* d = dst + (ColStep > 0 ? ptrdiff_t(i0) : -ptrdiff_t(i0 + 15)) + j0 * rowStep;
    const __m128i ones = _mm_set1_epi8(char(0xFF));
    for (int k = 0; k < 16; ++k) {
        __m128i v = Invert ? _mm_xor_si128(r[k], ones) : r[k];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k * rowStep), v);
    }
}

template <bool Invert, int ColStep>
void tiledLines(const uint8_t* src, ptrdiff_t lineStride, int lines, int pixels, uint8_t* dst,
                ptrdiff_t rowStep) {
    // The last group of lines and the last tile of pixels overlap their neighbours instead of running
    // short: they write the same values again.
    for (int i0 = 0;; i0 += 16) {
        if (i0 > lines - 16) i0 = lines - 16;
        for (int j0 = 0;; j0 += 16) {
            if (j0 > pixels - 16) j0 = pixels - 16;
            tile<Invert, ColStep>(src, lineStride, i0, j0, dst, rowStep);
            if (j0 == pixels - 16) break;
        }
        if (i0 == lines - 16) break;
    }
}

#endif

template <bool Invert>
void transpose(const uint8_t* src, ptrdiff_t lineStride, int lines, int pixels, uint8_t* dst,
               ptrdiff_t rowStep, int colStep) {
#if defined(__SSE2__)
    if (lines >= 16 && pixels >= 16) {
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
