// The replies that tell who the device is and what it has done: inquiry (46 bytes), hardware status
// (40), diagnostics (56), set-up status (36), serial and board numbers (32 each). Numbers are big-endian.
#pragma once
#include "device/deviceState.h"

#include <cstdint>
#include <vector>

namespace cqsim {

struct DiagCounters {
    uint32_t uptimeS = 0, resets = 0, lastErrorDetail = 0;
    uint32_t fed = 0, pocket0 = 0, pocket1 = 0, jams = 0, doubleFeeds = 0, codeLinesRead = 0,
             codeLineErrors = 0, presentations = 0;
    uint32_t flashWrites = 0;
};

std::vector<uint8_t> inquiryReply(const IdentitySettings& id);
std::vector<uint8_t> hardwareReply(const IdentitySettings& id);
std::vector<uint8_t> diagReply(const DiagCounters& c);
std::vector<uint8_t> setupReply(const DeviceState& s);
std::vector<uint8_t> serialNumberReply(const IdentitySettings& id);
std::vector<uint8_t> boardNumberReply(const IdentitySettings& id);

// Big-endian stores shared by the reply builders.
void putBe16(std::vector<uint8_t>& b, size_t at, uint16_t v);
void putBe32(std::vector<uint8_t>& b, size_t at, uint32_t v);
// Copies text into [at, at + width), NUL-padded and cut to width.
void putText(std::vector<uint8_t>& b, size_t at, size_t width, const std::string& text);

} // namespace cqsim
