/*
 * Allocates UTF-16 strings with their byte length stored in the four bytes before the text;
 * callers hold a pointer to the text, so freeing and measuring step back to the start of the
 * block.
 */
#include "plat/olestr.h"

#include <cstdlib>
#include <cstring>

namespace plat {

OleString oleStringAlloc(const char16_t* text, uint32_t characters) {
    // Keeps the doubling below from wrapping in 32 bits.
    if (characters > (UINT32_MAX - 8) / 2) return nullptr;
    uint32_t bytes = characters * 2;
    auto* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + size_t(bytes) + 2));
    if (!block) return nullptr;
    std::memcpy(block, &bytes, sizeof bytes);
    auto* data = reinterpret_cast<char16_t*>(block + sizeof(uint32_t));
    if (text)
        std::memcpy(data, text, bytes);
    else
        std::memset(data, 0, bytes);
    data[characters] = u'\0';
    return data;
}

OleString oleStringFromBytes(std::string_view bytes) {
    OleString s = oleStringAlloc(nullptr, uint32_t(bytes.size()));
    if (!s) return nullptr;
    // Each byte becomes one unit of the same value, 0xE9 giving U+00E9; UTF-8 is not decoded.
    for (size_t i = 0; i < bytes.size(); ++i)
        s[i] = char16_t(static_cast<unsigned char>(bytes[i]));
    return s;
}

void oleStringFree(OleString s) {
    if (s) std::free(reinterpret_cast<char*>(s) - sizeof(uint32_t));
}

uint32_t oleStringLength(OleString s) {
    if (!s) return 0;
    uint32_t n;
    std::memcpy(&n, reinterpret_cast<char*>(s) - sizeof(uint32_t), sizeof n);
    return n / 2;
}

} // namespace plat
