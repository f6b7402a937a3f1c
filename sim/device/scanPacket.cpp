/*
 * Splits the fixed 108 bytes of a scan packet into fields and then reports on them. Decoding
 * judges nothing: a value out of range reaches the struct as sent, and packetProblems lists it
 * afterwards as text while the packet stays unchanged. linesPerInch serves both as the conversion
 * for the track direction and as the test for a known resolution code, so a code added there is
 * also accepted by the check. describePacket gives a one-line summary and leaves out the first
 * word, byte 26, brightness and contrast.
 */
#include "device/scanPacket.h"

#include <cstdio>

namespace cqsim {
namespace {

uint16_t be16(const std::array<uint8_t, kPacketSize>& b, size_t at) {
    // The bytes 0x01 0x2C give 300. Nothing checks the index, so at + 1 must lie inside the
    // packet.
    return uint16_t(b[at] << 8 | b[at + 1]);
}

std::string textAt(const std::array<uint8_t, kPacketSize>& b, size_t from) {
    std::string t;
    // Ends at the first zero byte or at the packet's end, so a text that fills its whole field
    // needs no terminator.
    for (size_t i = from; i < b.size() && b[i]; ++i)
        t += char(b[i]);
    return t;
}

} // namespace

uint32_t ScanPacket::lineBytes(int side) const {
    uint32_t height = side == 0 ? frontHeight : backHeight;
    // A height of 1021 gives 1020 and 1022 gives 1024, so a line can hold one byte less than the
    // height; heights 0 and 1 give 0.
    return (height + 2) & ~3u;
}

int ScanPacket::linesPerInch(uint8_t code) {
    switch (code) {
    case 100:
        return 100;
    case 127:
        return 127;
    case 200:
        return 200;
    case 254:
        return 314; // the track runs 314 lines per inch at 254 dpi
    }
    return 0;
}

ScanPacket decodePacket(const std::array<uint8_t, kPacketSize>& b) {
    ScanPacket p;
    p.head = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    p.lengthPx = be16(b, 4);
    p.frontHeight = be16(b, 6);
    p.backHeight = be16(b, 8);
    p.readMode = be16(b, 10);
    p.operation = b[12];
    p.pocket = b[13];
    p.lights = b[14];
    p.resolution[0] = b[15];
    p.resolution[1] = b[16];
    p.factor[0] = b[17];
    p.factor[1] = b[18];
    p.brightness[0] = b[19];
    p.brightness[1] = b[20];
    p.contrast[0] = b[21];
    p.contrast[1] = b[22];
    p.grey = b[23];
    p.stamp = be16(b, 24);
    p.byte26 = b[26];
    p.doubleLevel = b[27];
    // The top bit of byte 28 chooses the form: 0x85 means flags 5 with the text from byte 29,
    // while 0x41 is itself the first letter, "A". A plain text therefore cannot start with a byte
    // of 128 or above.
    if (b[28] & 0x80) {
        p.endorsement.flagsForm = true;
        p.endorsement.flags = uint8_t(b[28] & 0x7F);
        p.endorsement.text = textAt(b, 29);
    } else {
        p.endorsement.text = textAt(b, 28);
    }
    return p;
}

std::vector<std::string> packetProblems(const ScanPacket& p) {
    std::vector<std::string> problems;
    if (p.byte26 != 20) problems.push_back("byte 26 is " + std::to_string(p.byte26) + ", not 20");
    if (p.pocket > 1) problems.push_back("pocket " + std::to_string(p.pocket) + " is not 0 or 1");
    for (int side = 0; side < 2; ++side) {
        const char* name = side == 0 ? "front" : "back";
        if (!ScanPacket::linesPerInch(p.resolution[side]))
            problems.push_back(std::string(name) + " resolution code " + std::to_string(p.resolution[side]) +
                               " is not 100, 127, 200 or 254");
        if (p.factor[side] != 100 && p.factor[side] != 200)
            problems.push_back(std::string(name) + " height factor " + std::to_string(p.factor[side]) +
                               " is not 100 or 200");
    }
    // The legacy value 0x33 reads as light 3 on both sides and would fail the range test, so it is
    // exempt as a whole; 0x13 is not, and its front light is reported.
    if (!p.legacyLights())
        for (int side = 0; side < 2; ++side)
            if (p.light(side) > 2)
                problems.push_back(std::string(side == 0 ? "front" : "back") + " light " +
                                   std::to_string(p.light(side)) + " is not 0, 1 or 2");
    return problems;
}

std::string describePacket(const ScanPacket& p) {
    char t[200];
    std::snprintf(t, sizeof t,
                  "length=%u heights=%u/%u readmode=0x%04X op=0x%02X pocket=%u lights=0x%02X res=%u/%u "
                  "factor=%u/%u grey=%u stamp=%u double=%u",
                  p.lengthPx, p.frontHeight, p.backHeight, p.readMode, p.operation, p.pocket, p.lights,
                  p.resolution[0], p.resolution[1], p.factor[0], p.factor[1], p.grey, p.stamp, p.doubleLevel);
    std::string s = t;
    // Flags are shown even when the text after them is empty. The endorsement is added outside the
    // fixed buffer, where snprintf would cut it off.
    if (!p.endorsement.empty() || p.endorsement.flagsForm) {
        s += " endorse=\"" + p.endorsement.text + "\"";
        if (p.endorsement.flagsForm) s += " flags=" + std::to_string(p.endorsement.flags);
    }
    return s;
}

} // namespace cqsim
