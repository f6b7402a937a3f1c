/*
 * Inverts bytes in place, or expands packed bytes low half first: 0x3A gives 95, then 207.
 */
#include "pixelConversion.h"

void invertBytes(uint8_t* data, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        data[i] = uint8_t(~data[i]);
}

void unpack16(const uint8_t* packed, uint32_t n, uint8_t* out) {
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t b = packed[i];
        out[2 * i] = uint8_t(255 - 16 * (b & 15));
        out[2 * i + 1] = uint8_t(255 - (b & 240));
    }
}
