/*
 * Builds the fixed-size identity and status replies as zero-filled byte vectors, then stores each
 * field at its offset, so bytes that are not set go out as zero. The put helpers do no bounds
 * check: the vector must already reach past the last byte stored.
 */
#include "device/identity.h"

namespace cqsim {

void putBe16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

void putBe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    // The highest byte goes first: 0x12345678 is stored as 12 34 56 78.
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

void putText(std::vector<uint8_t>& b, size_t at, size_t width, const std::string& text) {
    for (size_t i = 0; i < width; ++i)
        b[at + i] = i < text.size() ? uint8_t(text[i]) : 0;
}

std::vector<uint8_t> inquiryReply(const IdentitySettings& id) {
    std::vector<uint8_t> r(46, 0);
    // The width of 15 leaves byte 15 zero, so even a cut text ends in a NUL; the model at 16 to 30
    // is closed by byte 31 likewise.
    putText(r, 0, 15, id.vendor + " " + id.product);
    putText(r, 16, 15, id.model);
    r[32] = id.hwMajor;
    r[33] = id.hwMinor;
    r[34] = id.fwMajor;
    r[35] = id.fwMinor;
    return r;
}

std::vector<uint8_t> hardwareReply(const IdentitySettings& id) {
    std::vector<uint8_t> r(40, 0);
    putText(r, 0, 12, id.hardwareName);
    putBe32(r, 12, id.hwValue12);
    putBe32(r, 16, id.firmwareNumber);
    putBe32(r, 20, id.boardType);
    putBe16(r, 24, id.hw24);
    putBe16(r, 26, id.version);
    putBe32(r, 28, id.capabilities);
    return r;
}

std::vector<uint8_t> diagReply(const DiagCounters& c) {
    std::vector<uint8_t> r(56, 0);
    putBe16(r, 0, 1);
    putBe16(r, 2, 0);
    putBe32(r, 4, c.uptimeS);
    putBe32(r, 8, c.resets);
    putBe32(r, 12, c.lastErrorDetail);
    // The order here is the order in the reply: fed lands at 16 and presentations at 44, right
    // before the flash writes at 48.
    const uint32_t counters[8] = {c.fed,         c.pocket0,       c.pocket1,        c.jams,
                                  c.doubleFeeds, c.codeLinesRead, c.codeLineErrors, c.presentations};
    for (size_t i = 0; i < 8; ++i)
        putBe32(r, 16 + 4 * i, counters[i]);
    putBe32(r, 48, c.flashWrites);
    return r;
}

std::vector<uint8_t> setupReply(const DeviceState& s) {
    std::vector<uint8_t> r(36, 0);
    const auto& f = s.flow;
    // The casts keep the low 16 bits, so a limit of 65536 would go out as 0.
    putBe16(r, 10, uint16_t(f.pockets[0].limit));
    putBe16(r, 12, uint16_t(f.pockets[1].limit));
    for (size_t i = 0; i < 4; ++i)
        putBe16(r, 14 + 2 * i, s.parameters.transportSpeeds[i]);
    putBe16(r, 22, uint16_t(f.pockets[0].count));
    putBe16(r, 24, uint16_t(f.pockets[1].count));
    return r;
}

std::vector<uint8_t> serialNumberReply(const IdentitySettings& id) {
    std::vector<uint8_t> r(32, 0);
    if (id.serialNone) {
        r[0] = '5';
        r[1] = 0x15;
    } else {
        // A serial number of 32 characters or more fills the reply and leaves no closing NUL.
        putText(r, 0, 32, id.serialNumber);
    }
    return r;
}

std::vector<uint8_t> boardNumberReply(const IdentitySettings& id) {
    std::vector<uint8_t> r(32, 0);
    putText(r, 0, 32, id.boardNumber);
    return r;
}

} // namespace cqsim
