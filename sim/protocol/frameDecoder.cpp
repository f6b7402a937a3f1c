/*
 * Checks a received message, puts its bytes back in order and splits off the header; the Command
 * readers then take numbers from the payload. A result's command may be used only when ok is true,
 * as the early refusals leave its block empty.
 */
#include "protocol/frameDecoder.h"
#include "plat/usb/deviceLayout.h"

#include <utility>

namespace cqsim {

uint32_t Command::be32(size_t o) const {
    return uint32_t(byteAt(o)) << 24 | uint32_t(byteAt(o + 1)) << 16 | uint32_t(byteAt(o + 2)) << 8 |
           byteAt(o + 3);
}
uint16_t Command::be16(size_t o) const {
    return uint16_t(byteAt(o) << 8 | byteAt(o + 1));
}
// The other readers go through this bound check, so a number that runs past the end gets zeros for
// its absent bytes.
uint8_t Command::byteAt(size_t o) const {
    return o < payloadSize() ? payload()[o] : 0;
}
uint32_t Command::le32(size_t o) const {
    return byteAt(o) | uint32_t(byteAt(o + 1)) << 8 | uint32_t(byteAt(o + 2)) << 16 |
           uint32_t(byteAt(o + 3)) << 24;
}

void exchangePairs(uint8_t* data, size_t n) {
    for (size_t i = 0; i + 1 < n; i += 2)
        std::swap(data[i], data[i + 1]);
}

DecodeResult decodeFrame(const uint8_t* data, size_t size, bool truncated) {
    DecodeResult r;
    // This test comes before the copy, because a cut message has fewer bytes in data than size
    // says.
    if (truncated || size > plat::usb::kMaxCommandBlock) {
        r.problem = "block of " + std::to_string(size) + " bytes is longer than " +
                    std::to_string(plat::usb::kMaxCommandBlock);
        return r;
    }
    if (size < kMinBlock) {
        r.problem = "block of " + std::to_string(size) + " bytes is shorter than its header";
        return r;
    }
    Command& c = r.command;
    c.block.assign(data, data + size);
    // The header can be read only after the exchange: received 00 02 04 00 becomes 02 00 00 04,
    // which is opcode 2, parameter 0, length 4.
    exchangePairs(c.block.data(), size);
    c.op = c.block[0];
    c.param = c.block[1];
    c.length = uint16_t(c.block[2] << 8 | c.block[3]);
    if (c.length != size) {
        r.problem =
            "length field " + std::to_string(c.length) + " in a block of " + std::to_string(size) + " bytes";
        return r;
    }
    r.ok = true;
    return r;
}

} // namespace cqsim
