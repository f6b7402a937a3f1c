#include "shadingCorrection.h"
#include "cameraGains.h"
#include "deviceInfo.h"
#include "pixelConversion.h"
#include "traceLog.h"

#include "plat/clock.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// One gain row and its black row for the pixels of a scan line, in the form of the inner loop:
// v x gain / 1024 = v x (gain >> 10) + ((v x ((gain & 1023) << 6)) >> 16), exact for v <= 255.
struct LineTables {
    alignas(16) uint8_t black[kCameraPixels];
    alignas(16) uint16_t whole[kCameraPixels];
    alignas(16) uint16_t fraction[kCameraPixels];
};

void prepare(LineTables& t, int gainRow, int blackRow, int pixels, int step) {
    for (int i = 0; i < pixels; ++i) {
        const int k = i * step;
        const int32_t gain = std::clamp<int32_t>(KFactorTable[gainRow][k], 0, kGainMax);
        t.black[i] = uint8_t(std::clamp<int32_t>(KFactorTable[blackRow][k], 0, 255));
        t.whole[i] = uint16_t(gain >> 10);
        t.fraction[i] = uint16_t((gain & 1023) << 6);
    }
}

inline uint8_t correct(uint8_t x, const LineTables& t, int i) {
    int v = std::max(0, x - t.black[i]);
    v = v * t.whole[i] + ((v * t.fraction[i]) >> 16);
    return uint8_t(255 - std::min(v, 255));
}

void correctLine(uint8_t* p, int n, const LineTables& t) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi8(char(0xFF));
    for (; i + 16 <= n; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i v = _mm_subs_epu8(x, _mm_load_si128(reinterpret_cast<const __m128i*>(t.black + i)));
        __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
        auto w = [&](const uint16_t* a) { return _mm_load_si128(reinterpret_cast<const __m128i*>(a)); };
        lo = _mm_add_epi16(_mm_mullo_epi16(lo, w(t.whole + i)), _mm_mulhi_epu16(lo, w(t.fraction + i)));
        hi = _mm_add_epi16(_mm_mullo_epi16(hi, w(t.whole + i + 8)),
                           _mm_mulhi_epu16(hi, w(t.fraction + i + 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_xor_si128(_mm_packus_epi16(lo, hi), ones));
    }
#endif
    for (; i < n; ++i)
        p[i] = correct(p[i], t, i);
}

struct Rows {
    int gain[3];
    int black;
    int count; // 1 grey, 3 colour
};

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
        int turn = 0;
        for (uint32_t done = 0; done < n; done += uint32_t(cb)) {
            correctLine(data + done, int(std::min<uint32_t>(uint32_t(cb), n - done)), tables[turn]);
            if (++turn == rows.count) turn = 0;
        }
    }
    logTrace(0x10, "Time Packet: %d", int(plat::nowMs() - started));
    return result;
}
