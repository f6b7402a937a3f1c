/*
 * Turns call arguments into text and appends each finished line to the record, opening and closing
 * the file per call so no handle stays open between calls.
 */
#include "callLog.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace cqaltstd {

// Taken for const char* only: a plain char* output buffer fits the header's template better and is
// logged as an address, so its unset contents are not read.
std::string argumentText(const char* text) {
    return text ? "\"" + std::string(text) + "\"" : "null";
}

std::string argumentText(const void* pointer) {
    if (!pointer) return "null";
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    return buf;
}

void recordCall(const char* name, std::initializer_list<std::string> arguments) {
    static std::mutex m;
    const char* path = std::getenv("CQ_ALTSTD_CALLLOG");
    if (!path || !*path) return;
    std::string line = name;
    for (const std::string& a : arguments)
        line += ' ' + a;
    line += '\n';
    // Held over open, write and close, so lines from several threads do not mix.
    std::lock_guard lock(m);
    if (FILE* f = std::fopen(path, "a")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
}

} // namespace cqaltstd
