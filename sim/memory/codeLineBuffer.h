// The 256-byte buffer command 21 prepares: the device's code line last character first, then a NUL and
// zeros; or, for a badge, its three parts NUL-terminated at 0, 84 and 128.
#pragma once
#include "stack/stackContents.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cqsim {

inline constexpr size_t kCodeLineBuffer = 256;
inline constexpr size_t kCodeLineMax = 127;

// What the device read, in reading order: DeviceCodeLine (else CodeLine), emptied or with rejects as the
// entry's code-line fault says.
std::string deviceCodeLine(const DocumentEntry& e);
std::vector<uint8_t> codeLineBuffer(const std::string& line);
std::vector<uint8_t> badgeBuffer(const DocumentEntry& e);

} // namespace cqsim
