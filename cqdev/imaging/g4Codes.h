// Code words of two-dimensional fax coding: the white and black run-length codes and the mode codes.
#pragma once
#include <cstdint>

struct G4Code {
    uint16_t bits;  // the code word in the low `length` bits, first bit most significant
    uint8_t length; // 1 to 13
};

// Run tables: index 0-63 terminating codes of runs 0-63, index 63 + n the make-up code of 64 × n
// (n = 1 to 40; 1792 to 2560 are the extended make-up codes both colours share).
constexpr int kG4RunCodes = 104;
constexpr int kG4MaxMakeUp = 2560;
extern const G4Code g4WhiteCodes[kG4RunCodes];
extern const G4Code g4BlackCodes[kG4RunCodes];

// Table index of a run length 0-63 (terminating) or a multiple of 64 up to 2560 (make-up).
constexpr int g4RunIndex(int run) {
    return run < 64 ? run : 63 + run / 64;
}
// Run length of a table index.
constexpr int g4RunLength(int index) {
    return index < 64 ? index : (index - 63) * 64;
}

extern const G4Code g4PassCode;         // 0001
extern const G4Code g4HorizontalCode;   // 001
extern const G4Code g4VerticalCodes[7]; // index offset + 3: VL3 .. V0 .. VR3
extern const G4Code g4EolCode;          // 000000000001
