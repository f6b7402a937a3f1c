// The character positions the scanner reports for the E13B line it read (device command 66).
#pragma once
#include <cstdint>

constexpr int kE13BWords = 162;
constexpr int kE13BCountWord = 33;
constexpr int kE13BFirstPosition = 34;
constexpr int kE13BMaxPositions = 128;

// The 324-byte reply, kept in host order: word 0 the resolution of the positions, word 33 their count,
// words 34 to 161 the positions in the scanner's order (the reverse of reading order).
struct E13BCharPositions {
    uint16_t words[kE13BWords];
    uint16_t resolution() const { return words[0]; }
    uint16_t count() const { return words[kE13BCountWord]; }
    const uint16_t* positions() const { return words + kE13BFirstPosition; }
};
static_assert(sizeof(E13BCharPositions) == 324);

// Clears the record and reads it from the scanner; 1, or -9 after "E\tgetE13BCharPos() Error [%d]" and
// the error callback (the record stays zero).
int getE13BCharPos(E13BCharPositions& record);
