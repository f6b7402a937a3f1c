// Decoding of two-dimensional (T.6, "Group 4") code into the pixel rows of a bottom-up bitmap.
//
// Output rows: stride = width rounded up to a multiple of 32 pixels, in bytes; pixel x of a row is
// bit 7 - x % 8 of byte x / 8; 1 is white, 0 black. The first coded row becomes the top row, that is the
// last row in memory. Bits beyond the width stay 0.
//
// The code is outside input: every code, run and position is checked, and damaged or hostile data ends
// the row with a failure, never with a read or write outside the buffers.
#pragma once
#include <cstddef>
#include <cstdint>

struct G4DecoderState;

// Answer of g4DecodeImage when every row was decoded (all bits set).
constexpr int kG4Decoded = -1;

// Results of the run decoders.
constexpr int kG4RunEol = -1;     // an end-of-line code
constexpr int kG4RunInvalid = -3; // bits that are no run code
constexpr int kG4RunEnd = -4;     // the data ended

// Symbols of the uncompressed mode (g4DecodeExtension): 2-6 k = 0-4 white pixels then one black,
// 7 five white pixels, 8-12 exit after k = 0-4 white pixels, 13 the data ended, 14 an end-of-line code.
constexpr int kG4UncompressedEnd = 13;
constexpr int kG4UncompressedEol = 14;

// Row stride of the output, in bytes.
constexpr size_t g4DecoderStride(int width) {
    return (size_t(width) + 31) / 32 * 4;
}

// A decoder for width × height pixels into `destination`, which holds `destinationSize` bytes: at least
// g4DecoderStride(width) × height. Clears those bytes (black). Null for bad arguments or no memory.
G4DecoderState* g4DecoderCreate(int width, int height, size_t destinationSize, uint8_t* destination);
void g4DecoderFree(G4DecoderState* state);

// Decodes `rows` rows from `length` bytes of code, fill order 1 (most significant bit first) or 2 (least
// significant first; the caller's data is not changed). Starts on a white reference row and a fresh byte,
// fills the next `rows` rows of the destination from the highest address down, and moves on by `rows`
// rows, so that a following call (the next strip) fills the rows after them. kG4Decoded when all rows
// were decoded; 0 when a row failed (the rows before it stay) or the rows exceed the remaining height.
int g4DecodeImage(G4DecoderState* state, const uint8_t* data, size_t length, int rows, int fillOrder);

// The steps of g4DecodeImage, on the data it was given.
// Decodes one row into `row`: true when its coding reached the width.
bool g4DecodeRow(G4DecoderState* state, uint8_t* row, int width);
// A run length (make-up codes added up to the terminating code), or kG4RunEol, kG4RunInvalid, kG4RunEnd.
int g4DecodeWhiteRun(G4DecoderState* state);
int g4DecodeBlackRun(G4DecoderState* state);
// The next uncompressed-mode symbol, kG4UncompressedEnd when the data ends.
int g4DecodeExtension(G4DecoderState* state);
// The next bit of the data, -1 when it ends.
int g4ReadBit(G4DecoderState* state);

// Sets `count` bits of a row to 1 from pixel `position` on.
void setBitSpan(uint8_t* row, int position, int count);
