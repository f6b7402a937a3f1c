/*
 * Turns area addresses into pixels of a SideSampler: the line is the address divided by the line
 * length, the pixel the remainder. readSideArea tests for the reduced view first, then for
 * packing, and otherwise copies line by line; readTriplets spreads successive lines over three
 * samplers. Lines of length 0 are filled with the track before anything divides by that length.
 */
#include "memory/sideArea.h"

#include <algorithm>
#include <cstring>

namespace cqsim {
namespace {

uint8_t pixelAt(const SideSampler& s, const AreaReading& how, uint64_t a) {
    uint32_t cb = s.lineBytes();
    uint32_t p = uint32_t(a % cb);
    if (how.seam416 && p == 416) return 0;
    uint8_t v = s.at(a / cb, p);
    if (how.camera) return how.camera->raw(how.whiteRow, how.side, size_t(p) * size_t(how.step), v);
    return v;
}

} // namespace

void readSideArea(const SideSampler& s, const AreaReading& how, uint64_t start, uint64_t offset, uint8_t* out,
                  size_t n) {
    uint32_t cb = s.lineBytes();
    if (cb == 0) {
        std::memset(out, s.track(), n);
        return;
    }
    if (how.reduce > 0) {
        uint32_t f = uint32_t(how.reduce), g = uint32_t(how.reduceAlong > 0 ? how.reduceAlong : how.reduce);
        // Pixels beyond the last full box of a line are left out.
        uint32_t width = cb / f;
        if (width == 0) {
            std::memset(out, s.track(), n);
            return;
        }
        uint64_t base = (start / cb / g) * width + (start % cb) / f;
        for (size_t i = 0; i < n; ++i) {
            uint64_t idx = base + offset + i;
            uint64_t line = (idx / width) * g;
            uint32_t pixel = uint32_t(idx % width) * f;
            uint32_t sum = 0;
            for (uint32_t y = 0; y < g; ++y)
                for (uint32_t x = 0; x < f; ++x)
                    sum += s.at(line + y, pixel + x);
            out[i] = uint8_t(sum / (f * g));
        }
        return;
    }
    if (how.packed) {
        for (size_t i = 0; i < n; ++i) {
            uint64_t a = start + 2 * (offset + i);
            // The first pixel goes to the low four bits: 0xA5 and 0x3C give 0x3A.
            out[i] = uint8_t((pixelAt(s, how, a) >> 4) | (pixelAt(s, how, a + 1) & 0xF0));
        }
        return;
    }
    // Full lines: a line at a time.
    uint64_t a = start + offset;
    while (n) {
        uint32_t p = uint32_t(a % cb);
        // copyLine serves a single line, so a run ends where the line does.
        size_t run = std::min<size_t>(n, cb - p);
        s.copyLine(a / cb, p, out, run);
        if (how.seam416 && p <= 416 && 416 < p + run) out[416 - p] = 0;
        if (how.camera)
            for (size_t i = 0; i < run; ++i)
                out[i] = how.camera->raw(how.whiteRow, how.side, size_t(p + i) * size_t(how.step), out[i]);
        out += run;
        n -= run;
        a += run;
    }
}

void readTriplets(const SideSampler planes[3], const AreaReading& how, uint64_t start, uint8_t* out,
                  size_t n) {
    // The first sampler's line length is used for all three, so they must share it.
    uint32_t cb = planes[0].lineBytes();
    if (cb == 0) {
        std::memset(out, planes[0].track(), n);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        uint64_t a = start + i;
        uint64_t line = a / cb;
        int q = int(line % 3);
        uint32_t p = uint32_t(a % cb);
        uint8_t v = planes[q].at(line / 3, p);
        out[i] =
            how.camera ? how.camera->raw(how.side * 3 + q, how.side, size_t(p) * size_t(how.step), v) : v;
    }
}

} // namespace cqsim
