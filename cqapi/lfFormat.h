// What the main and the extra logs share: the date and time of a line, the millisecond tick, the session
// banners and printf into a string.
#pragma once
#include <cstdint>
#include <string>

namespace cqapi::lf {

struct Stamp {
    char date[16]; // MM/DD/YY, local time
    char time[16]; // HH:MM:SS
};
Stamp stampNow();

// Milliseconds since the system started, 32 bits wide (it wraps like the tick it stands for).
uint32_t tick();
unsigned long threadId();

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string openingBanner(float version);
std::string closingBanner();
// The size limit of kilobytes, in bytes: at least 0, at most what 32 bits hold.
uint32_t limitBytes(int kilobytes);
// The size of a file in bytes, 0 when it cannot be read.
uint32_t fileSize(const std::string& name);

} // namespace cqapi::lf
