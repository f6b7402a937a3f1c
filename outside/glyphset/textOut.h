// Text handed out by the outside stand-ins: at most size - 1 bytes and the end; the bytes copied.
#pragma once
#include <algorithm>
#include <cstring>
#include <string>

namespace glyphset {

inline int copyOut(const std::string& s, char* out, int size) {
    if (!out || size <= 0) return 0;
    size_t n = std::min(s.size(), size_t(size - 1));
    std::memcpy(out, s.data(), n);
    out[n] = '\0';
    return int(n);
}

} // namespace glyphset
