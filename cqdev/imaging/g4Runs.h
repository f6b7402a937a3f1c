// Run counting on 1-bit rows (pixel x is bit 7 - x % 8 of byte x / 8), a byte at a time through two tables.
#pragma once
#include <array>
#include <cstdint>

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
// g4LeadingZeros counts 0 pixels, g4LeadingOnes counts 1 pixels.
int g4CountRun(const uint8_t*& bytes, int start, int end, const uint8_t* table);

// Position of the first pixel at or after `position` whose value is not `bit`, at most `end`: the next
// changing element. `position` may be -1 when the byte before `row` holds pixel -1 in its lowest bit.
int g4FindSpan(const uint8_t* row, int position, int end, int bit);
