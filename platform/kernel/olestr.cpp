#include "plat/olestr.h"

#include <cstdlib>
#include <cstring>

namespace plat {

OleString oleStringAlloc(const char* text, uint32_t length) {
    auto* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + size_t(length) + 1));
    if (!block) return nullptr;
    std::memcpy(block, &length, sizeof length);
    char* data = block + sizeof(uint32_t);
    if (text)
        std::memcpy(data, text, length);
    else
        std::memset(data, 0, length);
    data[length] = '\0';
    return data;
}

OleString oleStringFromText(const char* text) {
    return oleStringAlloc(text, text ? uint32_t(std::strlen(text)) : 0);
}

void oleStringFree(OleString s) {
    if (s) std::free(s - sizeof(uint32_t));
}

uint32_t oleStringLength(OleString s) {
    if (!s) return 0;
    uint32_t n;
    std::memcpy(&n, s - sizeof(uint32_t), sizeof n);
    return n;
}

} // namespace plat
