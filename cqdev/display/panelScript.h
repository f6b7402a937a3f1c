// Panel scripts are stored scrambled: a header, the body permuted by a keyed series of swaps, and a
// checksum over the body and the key. The scrambling keeps a script from being read or damaged by
// accident; it is no protection against someone who holds the library.
//
// File: byte 0 h, h header bytes, the body (file size - h - 4 bytes), then checksum bits 0-7, 16-23, 8-15.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The key shared by the library and the tool that writes panel scripts (12 characters).
extern const char* const kPanelKey;

// The small generator of the scrambler (multiplier 1103515245, increment 12345, low 31 bits).
void lcgSeed(uint32_t value);
int32_t lcgRand();
int32_t lcgRange(int32_t low, int32_t high); // low <= high

void scrambleSeeds(const char* key, int32_t* s1, int32_t* s2);
// Permutes n bytes in place; with undo set, reverses the permutation made with the same seeds. 1.
int scramblePermute(uint8_t* buffer, size_t n, int32_t s1, int32_t s2, int undo);
// The low 24 bits of the running sum over the body and then the key.
uint32_t scrambleChecksum(const uint8_t* body, size_t n, const char* key);

// The length of the text, -1 for a file that cannot be read or is too small (the latter with a message
// box), -9 for a checksum that does not match. The text, ended by a zero, lies inside *block, which the
// caller frees with Lfree.
int readScrambledFile(const char* name, const char* key, uint8_t** block, char** text);
// A scrambled file image of text (at least 2 bytes) with the given header (at most 255 bytes).
std::vector<uint8_t> scrambleText(const std::string& text, const char* key, const std::string& header = "");
