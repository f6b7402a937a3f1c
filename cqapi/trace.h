// The labelled trace lines of the front library, written into the main log.
#pragma once
#include <cstdint>
#include <string>

namespace cqapi {

// Trace levels.
enum : int {
    kTraceErrors = 1,  // load and binding errors
    kTraceCalls = 3,   // the entry, parameter and end lines of the forwarders
    kTraceTarget = 4,  // the target given to cqInit
    kTraceDevices = 5, // the USB enumeration
};

void traceLine(int level, const char* text) noexcept;
// "label text"; a label of 256 or more characters and a text of 512 or more are written as "NULL", a
// missing one contributes nothing.
int traceText(int level, const char* label, const char* text) noexcept;
// The same with a text that ends at a zero or after max characters, whichever comes first.
int traceTextN(int level, const char* label, const char* text, size_t max) noexcept;
// "label value" in signed decimal; a missing label is written as "NULL".
int traceInt(int level, const char* label, long long value) noexcept;
// "label 0x..." for an address.
int traceAddress(int level, const char* label, const void* address) noexcept;
// Three level-1 lines on the calling thread's last system error after a failed call.
void traceApiError(const std::string& what) noexcept;

} // namespace cqapi
