// CMC7 read on the PC from the magnetic head's waveform, fetched from the scanner's data areas.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kCmc7TextSize = 128;

// Reads the samples (areas 48 and 46) and decodes them into out (kCmc7TextSize bytes) in the order of the
// samples; 1.
int cmc7FromPc(char* out);
// Exchanges the two bytes of a 16-bit value.
uint16_t swapBytes16(uint16_t v);
