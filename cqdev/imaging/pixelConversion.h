// Received image bytes to darkness values: plain inversion and the sixteen-level unpacking.
#pragma once
#include <cstdint>

// Every byte x becomes 255 - x.
void invertBytes(uint8_t* data, uint32_t n);
// Each of n packed bytes b becomes two pixels, 255 - 16 x (b & 15) then 255 - (b & 240): 2n bytes at out,
// which must not overlap the packed bytes.
void unpack16(const uint8_t* packed, uint32_t n, uint8_t* out);
