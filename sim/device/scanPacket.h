// The scan-parameter packet of command 10 (108 bytes), decoded. Numbers are big-endian on the wire.
//
//   0-3    a word sent unchanged          14     lights: back << 4 | front (0 red, 1 green, 2 blue)
//   4-5    document length in pixels      15-16  resolution codes, front and back (100, 127, 200, 254)
//   6-7    front height in pixels         17-18  200 / height divisor, front and back
//   8-9    back height in pixels          19-22  brightness and contrast (recorded only)
//   10-11  read mode                      23     grey (16-level) flag
//   12     operation (0x2 TouchAndGo,     24-25  stamp position
//          0x4 endorse and restart,       26     always 20
//          128 and above fast mode)       27     double-document level
//   13     pocket                         28-107 endorsement: a text, or flags | 128 and then a text
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cqsim {

inline constexpr size_t kPacketSize = 108;

struct Endorsement {
    bool flagsForm = false; // byte 28 had bit 128: it carries flags, the text follows
    uint8_t flags = 0;      // without the 128
    std::string text;
    bool empty() const { return text.empty(); }
};

struct ScanPacket {
    uint32_t head = 0;
    uint16_t lengthPx = 0, frontHeight = 0, backHeight = 0, readMode = 0;
    uint8_t operation = 0, pocket = 0, lights = 0x33;
    uint8_t resolution[2] = {200, 200}; // front, back
    uint8_t factor[2] = {200, 200};     // 200 / height divisor, front and back
    uint8_t brightness[2] = {0, 0}, contrast[2] = {0, 0};
    uint8_t grey = 0;
    uint16_t stamp = 0;
    uint8_t byte26 = 20, doubleLevel = 0;
    Endorsement endorsement;

    // The read mode asks for a code line: 0 and exactly 0x8000 mean none.
    bool wantsCodeLine() const { return (readMode & 0x1FFF) != 0; }
    bool fastMode() const { return operation >= 128; }
    bool touchAndGo() const { return (operation & 0x2) != 0; }
    bool endorseAndRestart() const { return (operation & 0x4) != 0; }
    bool legacyLights() const { return lights == 0x33; }
    // The light of a side (0 front, 1 back): 0 red, 1 green, 2 blue.
    int light(int side) const { return side == 0 ? lights & 0xF : lights >> 4; }
    // Bytes per scan line of a side: (height + 2) rounded down to a multiple of 4.
    uint32_t lineBytes(int side) const;
    // Scan lines per inch along the track for a side's resolution code; 0 for an unknown code.
    static int linesPerInch(uint8_t code);
};

ScanPacket decodePacket(const std::array<uint8_t, kPacketSize>& bytes);
// What the device cannot use in a packet, one text each (empty when the packet is sound).
std::vector<std::string> packetProblems(const ScanPacket& p);
// The fields the traffic log shows.
std::string describePacket(const ScanPacket& p);

} // namespace cqsim
