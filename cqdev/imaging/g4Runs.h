// Run counting on 1-bit rows (pixel x is bit 7 - x % 8 of byte x / 8), a byte at a time through two tables.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>

namespace g4detail {
constexpr std::array<uint8_t, 256> leadingBits(int bit) {
    std::array<uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
        int n = 0;
        while (n < 8 && ((v >> (7 - n)) & 1) == bit)
            ++n;
        t[v] = uint8_t(n);
    }
    return t;
}
} // namespace g4detail

// Leading 0 bits and leading 1 bits of each byte value, counted from the most significant bit.
inline constexpr std::array<uint8_t, 256> g4LeadingZeros = g4detail::leadingBits(0);
inline constexpr std::array<uint8_t, 256> g4LeadingOnes = g4detail::leadingBits(1);

// Number of consecutive pixels of one value from pixel `start`, at most end - start. `bytes` points at the
// byte holding pixel `start` and is advanced to the byte where the run ends. The table chooses the value:
// g4LeadingZeros counts 0 pixels, g4LeadingOnes counts 1 pixels. Reads no byte at or beyond pixel `end`.
inline int g4CountRun(const uint8_t*& bytes, int start, int end, const uint8_t* table) {
    const int left = end - start;
    if (left <= 0) return 0;
    const uint8_t* p = bytes;
    const int first = start & 7;
    const int avail = 8 - first;
    int run = table[uint8_t(*p << first)];
    if (run >= avail) {
        // The start byte is all one colour from the start bit on: go on with whole bytes, eight at a time
        // while they lie before the end.
        run = avail;
        ++p;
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

// Position of the first pixel at or after `position` whose value is not `bit`, at most `end`: the next
// changing element. `position` may be -1 when the byte before `row` holds pixel -1 in its lowest bit.
inline int g4FindSpan(const uint8_t* row, int position, int end, int bit) {
    if (position >= end) return end;
    const uint8_t* p = row + (position >> 3);
    return position + g4CountRun(p, position, end, bit ? g4LeadingOnes.data() : g4LeadingZeros.data());
}
