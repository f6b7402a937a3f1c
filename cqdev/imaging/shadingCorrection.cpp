/*
 * Corrects received scan lines in place against the camera's per-pixel black levels and gains,
 * then inverts them to darkness. shadingCorrect picks rows of KFactorTable through rowsFor,
 * prepare turns them into fixed-point LineTables, and correctLine applies these line by line, one
 * set per colour in turn. The vector and scalar loops must give the same byte for the same pixel,
 * since one line can pass through several of them.
 */
#include "shadingCorrection.h"
#include "cameraGains.h"
#include "deviceInfo.h"
#include "pixelConversion.h"
#include "traceLog.h"
#include "vectorUnits.h"

#include "plat/clock.h"

#include <algorithm>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

// One gain row and its black row for the pixels of a scan line, in the form of the inner loop:
// v x gain / 1024 = v x (gain >> 10) + ((v x ((gain & 1023) << 6)) >> 16), exact for v <= 255. Lines
// are corrected 32 pixels at a time where the processor has 256-bit registers, else 16.
struct LineTables {
    alignas(32) uint8_t black[kCameraPixels];
    alignas(32) uint16_t whole[kCameraPixels];
    alignas(32) uint16_t fraction[kCameraPixels];
};

// With step 2, pixel 10 of the line takes camera column 20, so pixels x step must not exceed
// kCameraPixels; shadingCorrect checks this beforehand.
void prepare(LineTables& t, int gainRow, int blackRow, int pixels, int step) {
    for (int i = 0; i < pixels; ++i) {
        const int k = i * step;
        const int32_t gain = std::clamp<int32_t>(KFactorTable[gainRow][k], 0, kGainMax);
        t.black[i] = uint8_t(std::clamp<int32_t>(KFactorTable[blackRow][k], 0, 255));
        t.whole[i] = uint16_t(gain >> 10);
        // The shift by 6 makes the ten fraction bits a 16-bit factor, so the high half of the
        // product is the part to add. Gain 1536 gives whole 1 and fraction 32768: v = 100 becomes
        // 100 + 50 = 150.
        t.fraction[i] = uint16_t((gain & 1023) << 6);
    }
}

inline uint8_t correct(uint8_t x, const LineTables& t, int i) {
    int v = std::max(0, x - t.black[i]);
    v = v * t.whole[i] + ((v * t.fraction[i]) >> 16);
    return uint8_t(255 - std::min(v, 255));
}

#if defined(__SSE2__)
// Starts at i and returns the first pixel not done. The table loads are aligned, so i must be a
// multiple of 16; the image bytes may lie anywhere.
inline int correctSse2(uint8_t* p, int i, int n, const LineTables& t) {
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(char(0xFF));
    auto words = [](const uint16_t* a) { return _mm_load_si128(reinterpret_cast<const __m128i*>(a)); };
    for (; i + 16 <= n; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i v = _mm_subs_epu8(x, _mm_load_si128(reinterpret_cast<const __m128i*>(t.black + i)));
        __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
        lo = _mm_add_epi16(_mm_mullo_epi16(lo, words(t.whole + i)),
                           _mm_mulhi_epu16(lo, words(t.fraction + i)));
        hi = _mm_add_epi16(_mm_mullo_epi16(hi, words(t.whole + i + 8)),
                           _mm_mulhi_epu16(hi, words(t.fraction + i + 8)));
        // Packing reads signed words, so kGainMax must keep 255 x gain / 1024 at or below 32767,
        // or a bright pixel would clip to 0 instead of 255. The exclusive or with ones is 255 - v.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_xor_si128(_mm_packus_epi16(lo, hi), ones));
    }
    return i;
}
#endif

#if defined(__x86_64__)
#define CQ_HAVE_AVX2_SHADING 1
// Sixteen pixels from i as words: v x (gain >> 10) + ((v x fraction) >> 16).
__attribute__((target("avx2"))) inline __m256i correct16Avx2(const uint8_t* p, const LineTables& t, int i) {
    __m256i x = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    __m256i b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.black + i)));
    __m256i v = _mm256_subs_epu16(x, b);
    __m256i whole = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.whole + i));
    __m256i fraction = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.fraction + i));
    return _mm256_add_epi16(_mm256_mullo_epi16(v, whole), _mm256_mulhi_epu16(v, fraction));
}

__attribute__((target("avx2"))) int correctAvx2(uint8_t* p, int n, const LineTables& t) {
    const __m256i ones = _mm256_set1_epi8(char(0xFF));
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i r = _mm256_packus_epi16(correct16Avx2(p, t, i), correct16Avx2(p, t, i + 16));
        // Packing works within each 128-bit half and leaves the pixels in the order 0-7, 16-23,
        // 8-15, 24-31; this swaps the middle groups back.
        r = _mm256_permute4x64_epi64(r, 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), _mm256_xor_si256(r, ones));
    }
    return i;
}

#endif

void correctLine(uint8_t* p, int n, const LineTables& t) {
    int i = 0;
#if defined(CQ_HAVE_AVX2_SHADING)
    // Each loop hands its end index to the next: of 850 pixels, 832 are done here, 16 by the SSE2
    // loop and 2 singly.
    if (wideVectorsUsable()) i = correctAvx2(p, n, t);
#endif
#if defined(__SSE2__)
    i = correctSse2(p, i, n, t);
#endif
    for (; i < n; ++i)
        p[i] = correct(p[i], t, i);
}

struct Rows {
    int gain[3];
    int black;
    int count; // 1 grey, 3 colour
};

// Side code 4 selects differently on the two paths: black row 7 with gain rows 3 to 5 in colour,
// but black row 6 with gain row 2 in grey.
Rows rowsFor(const SideRecord& slot, bool colour) {
    const int code = slot.mainDescriptor.SideCode;
    const bool back = slot.planeIndex != 0;
    if (colour) {
        int black = code == 1 ? 6 : code == 4 ? 7 : back ? 7 : 6;
        int first = (black - 6) * 3;
        return {{first, first + 1, first + 2}, black, 3};
    }
    switch (code) {
    case 1:
        return {{0}, 6, 1};
    case 2:
        return {{1}, 6, 1};
    case 4:
        return {{2}, 6, 1};
    case 8:
        return {{3}, 7, 1};
    case 16:
        return {{4}, 7, 1};
    case 32:
        return {{5}, 7, 1};
    default:
        return back ? Rows{{3}, 7, 1} : Rows{{0}, 6, 1}; // an unlisted code: the plane's red rows
    }
}

} // namespace

int shadingCorrect(SideRecord* slot, uint8_t* data, uint32_t n, int, int colour) {
    if (!slot || !data) return -1;
    const uint64_t started = plat::nowMs();
    int result = 1;
    if (!hasOcrCamera()) {
        invertBytes(data, n);
    } else {
        const int resolution = slot->mainDescriptor.ResolutionX;
        const int step = resolution == 100 || resolution == 127 ? 2 : 1;
        const int cb = slot->columnBytes;
        // A line length of 0 would keep the loop below from advancing, and too long a line would
        // read past a table row; at step 2 the limit is 432 pixels.
        if (cb <= 0 || int64_t(cb) * step > kCameraPixels) {
            logPrintf("E\tshadingCorrect() scan line of %d pixels at step %d beyond the camera's %d", cb,
                      step, kCameraPixels);
            invertBytes(data, n);
            return -1;
        }
        const Rows rows = rowsFor(*slot, colour != 0);
        LineTables tables[3];
        for (int r = 0; r < rows.count; ++r)
            prepare(tables[r], rows.gain[r], rows.black, cb, step);
        // Every call starts again with the first gain row, so colour data must begin at a red
        // line.
        int turn = 0;
        for (uint32_t done = 0; done < n; done += uint32_t(cb)) {
            correctLine(data + done, int(std::min<uint32_t>(uint32_t(cb), n - done)), tables[turn]);
            if (++turn == rows.count) turn = 0;
        }
    }
    logTrace(0x10, "Time Packet: %d", int(plat::nowMs() - started));
    return result;
}
