/*
 * Measures runs of equal pixels in 1-bit rows through a leading-bit table; g4FindSpan turns such a
 * count into the position where the colour changes.
 */
#include "g4Runs.h"

#include <cstring>

int g4CountRun(const uint8_t*& bytes, int start, int end, const uint8_t* table) {
    const int left = end - start;
    if (left <= 0) return 0;
    const uint8_t* p = bytes;
    const int first = start & 7;
    const int avail = 8 - first;
    // The shift brings in zeros, so a count of zeros can exceed the bits left: start 5 leaves 3,
    // yet a zero byte gives 8, hence the cap below.
    int run = table[uint8_t(*p << first)];
    if (run >= avail) {
        // The start byte is all one colour from the start bit on: go on with whole bytes.
        run = avail;
        ++p;
        // Only the table for zeros holds 8 at index 0, which tells the colour.
        const uint64_t fill = table[0] == 8 ? 0 : ~uint64_t(0);
        while (left - run >= 64) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            if (w != fill) break;
            p += 8;
            run += 64;
        }
        while (run < left) {
            const int n = table[*p++];
            run += n;
            if (n < 8) break;
        }
    }
    if (run > left) run = left;
    bytes += (first + run) >> 3;
    return run;
}

int g4FindSpan(const uint8_t* row, int position, int end, int bit) {
    if (position >= end) return end;
    const uint8_t* p = row + (position >> 3);
    return position + g4CountRun(p, position, end, bit ? g4LeadingOnes.data() : g4LeadingZeros.data());
}
