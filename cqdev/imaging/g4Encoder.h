// Two-dimensional (T.6, "Group 4") coding of 1-bit images.
//
// Source rows: pixel x is bit 7 - x % 8 of byte x / 8, 1 is black; only the first `width` pixels of a row
// are coded. Output: the code string, most significant bit first (fill order 1), no end-of-line codes and
// no byte alignment between rows, ended by two end codes (000000000001 0, twice); the result counts the
// whole bytes only. Nothing is ever written at or beyond destination + capacity.
#pragma once
#include <cstdint>

#include "g4Codes.h"

constexpr int kG4MaxWidth = 65535;

// Coder state of one image: the output and the change lists of the reference and the current row.
struct G4EncoderState {
    uint8_t* start = nullptr; // destination
    uint8_t* pos = nullptr;   // next byte to write
    uint8_t* limit = nullptr; // destination + capacity
    uint64_t pending = 0;     // bits not yet written, in the low `pendingBits` bits (fewer than 8)
    int pendingBits = 0;
    bool full = false; // a code did not fit the capacity
    int width = 0;
    int* reference = nullptr; // changing elements of the previous row, then sentinels
    int referenceCount = 0;   // its entries up to and including the first that holds the width
    int* coding = nullptr;    // the same for the row being coded
    int* lists = nullptr;     // the block holding both lists
};

// Rows from the first in memory to the last. The number of bytes produced, or 0 on failure (bad
// arguments, no memory, capacity exhausted). The resolution does not change the coding.
int g4EncodeTopDown(int width, int height, int stride, int resolution, const uint8_t* source,
                    uint8_t* destination, int capacity);
// The same, rows from the last in memory to the first, so that a bottom-up image comes out top row first.
int g4EncodeBottomUp(int width, int height, int stride, int resolution, const uint8_t* source,
                     uint8_t* destination, int capacity);
// Packed rows ((width + 7) / 8 bytes), top-down, into a destination of at least (width + 7) / 8 × height
// bytes: capacity min(300000, that size). The number of bytes, or -1 on failure.
int g4EncodeImage(const uint8_t* source, uint8_t* destination, int width, int height);

// The steps of the entries, for callers that code row by row.
// Prepares the state for an image (all-white reference row); false for bad arguments or no memory.
bool g4EncoderBegin(G4EncoderState& state, int width, uint8_t* destination, int capacity);
// Releases the change lists.
void g4EncoderEnd(G4EncoderState& state);
// Codes one row against the previous one: 1, or 0 when the capacity is exhausted.
int g4EncodeRow(G4EncoderState& state, const uint8_t* row, int width);
// Appends the low `count` bits of value (count 0 to 24), most significant first.
void g4PutBits(G4EncoderState& state, uint32_t value, int count);
// Appends the codes of one run: make-up codes of 2560 while the run is 2624 or more, one make-up code of
// 64 × (run / 64) for 64 or more, then the terminating code.
void g4PutRun(G4EncoderState& state, int run, const G4Code* table);
// Appends one end code, 000000000001 0.
void g4PutEnd(G4EncoderState& state);
// Writes the last, partly filled byte (or zeroes the byte after the last whole one) and answers the number
// of whole bytes, or 0 when the capacity was exhausted.
int g4EncoderFinish(G4EncoderState& state);
