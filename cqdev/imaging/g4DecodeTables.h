// The byte-at-a-time state machines of the G4 decoder, built once from the published code tables.
//
// Each machine is a table indexed by state × 256 + input byte. An entry holds the symbol decoded in its
// low byte (0: the code goes on into the next byte) and the next state in its high byte. States 0-7 (for
// the black run codes 8-15) start a code at that bit of the byte, bit 0 the most significant; further
// states stand for a code prefix that a byte ended inside and take the next byte from its bit 0. After a
// code the next state is the bit where the following code starts, 0 when that is a fresh byte.
#pragma once
#include <cstdint>

struct G4Machine {
    const uint16_t* table;
    int states;
};

// Mode codes: 1 pass, 2 horizontal, 3-9 vertical (offset = symbol - 6), 10 extension 111 (uncompressed
// mode), 11 any other extension, 12 invalid (an end-of-line code included).
enum : uint8_t {
    kModePass = 1,
    kModeHorizontal = 2,
    kModeV0 = 6,
    kModeUncompressed = 10,
    kModeOtherExtension = 11,
    kModeInvalid = 12
};
// Run codes: 2 + k white and 106 + k black code of table index k (see g4Codes.h); end-of-line codes and
// invalid codes of either colour.
enum : uint8_t {
    kRunWhiteBase = 2,
    kRunBlackBase = 106,
    kRunWhiteEol = 1,
    kRunBlackEol = 210,
    kRunWhiteInvalid = 211,
    kRunBlackInvalid = 212
};
constexpr int kRunBlackStart = 8; // first start state of the black codes

const G4Machine& g4ModeMachine();
const G4Machine& g4RunMachine();
// Uncompressed-mode symbols as in g4Decoder.h (2-12, 14).
const G4Machine& g4UncompressedMachine();
