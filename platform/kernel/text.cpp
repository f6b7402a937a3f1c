/*
 * Converts between UTF-8 and code points, one character at a time. A malformed byte is returned as
 * its own value and skipped alone, so a decoding loop moves forward on bad input too.
 */
#include "plat/text.h"

namespace plat {

// The caller must keep at below s.size(), since the first byte is read unchecked.
char32_t nextCharacter(std::string_view s, size_t& at) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(at);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    auto single = [&] {
        ++at;
        return char32_t(b);
    };
    if (n <= 1 || at + n > s.size()) return single();
    // For 0xC3 0xA9 the mask is 0x1F: 3, shifted by six and joined with 0x29, gives 0xE9.
    char32_t v = b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80) return single();
        v = v << 6 | (byte(at + k) & 0x3F);
    }
    static const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // Overlong forms are refused: 0xC0 0x80 decodes to 0, below 0x80, so 0xC0 comes back alone.
    if (v < least[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return single();
    at += n;
    return v;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | cp >> 6));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+20AC becomes 0xE2 0x82 0xAC.
        out.push_back(char(0xE0 | cp >> 12));
        out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | cp >> 18));
        out.push_back(char(0x80 | (cp >> 12 & 0x3F)));
        out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

} // namespace plat
