/*
 * Lays the fields out at fixed offsets in a zeroed buffer, 16-bit values high byte first: a length
 * of 1400 (0x578) gives 0x05 in byte 4 and 0x78 in byte 5.
 */
#include "testPacket.h"

#include <cstring>

namespace cqtest {

Bytes TestPacket::bytes() const {
    Bytes b(108, 0);
    auto put16 = [&](size_t at, uint16_t v) {
        b[at] = uint8_t(v >> 8);
        b[at + 1] = uint8_t(v);
    };
    put16(4, lengthPx);
    put16(6, frontHeight);
    put16(8, backHeight);
    put16(10, readMode);
    b[12] = operation;
    b[13] = pocket;
    b[14] = lights;
    b[15] = resolution[0];
    b[16] = resolution[1];
    b[17] = factor[0];
    b[18] = factor[1];
    b[23] = grey;
    put16(24, stamp);
    b[26] = byte26;
    b[27] = doubleLevel;
    size_t at = 28;
    if (endorsementFlags >= 0) b[at++] = uint8_t(endorsementFlags | 0x80);
    // Longer text is cut so that the last byte stays 0: 79 characters fit, or 78 after a flags
    // byte.
    std::memcpy(b.data() + at, endorsement.data(), std::min(endorsement.size(), b.size() - 1 - at));
    return b;
}

} // namespace cqtest
