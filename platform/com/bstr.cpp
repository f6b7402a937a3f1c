/*
 * Converts text between UTF-8 and UTF-16 and holds UTF-16 text in strings from the platform's OLE
 * string allocator. A Bstr made from UTF-8 converts first and then allocates; a copy allocates a
 * string of its own, and the destructor frees it. Empty text allocates nothing. Malformed input is
 * not an error in either direction: a substitute character goes in and the conversion carries on.
 */
#include "com/bstr.h"

#include "plat/olestr.h"

#include <new>

namespace com {
namespace {

// The code point of a valid UTF-8 sequence at s[i] and its length; 0 when there is none.
size_t decodeOne(std::string_view s, size_t i, char32_t& cp) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b = byte(i);
    // The high bits of the first byte give the length: 0xC3 >> 5 is 6, so two bytes. A
    // continuation byte such as 0x80 fits no case and gives 0.
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    if (n == 1) {
        cp = b;
        return 1;
    }
    char32_t v = b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        v = v << 6 | (byte(i + k) & 0x3F);
    }
    // Smallest value that needs n bytes. It refuses overlong forms such as C0 80 for 0.
    static const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < least[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    cp = v;
    return n;
}

} // namespace

std::u16string utf16FromUtf8(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        size_t n = decodeOne(s, i, cp);
        if (n == 0) {
            // An invalid byte becomes the code point of the same value, so a lone 0xE9 gives
            // U+00E9. Only that byte is consumed, and decoding resumes at the next.
            cp = static_cast<unsigned char>(s[i]);
            n = 1;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into D83D and DE00.
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += n;
    }
    return out;
}

std::string utf8FromUtf16(std::u16string_view t) {
    std::string out;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        char32_t cp = t[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (t[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // A surrogate without its partner has no UTF-8 form, so it does not survive a round
            // trip.
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | cp >> 6));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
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
    return out;
}

Bstr::Bstr(std::string_view utf8) {
    if (utf8.empty()) return;
    std::u16string t = utf16FromUtf8(utf8);
    s_ = plat::oleStringAlloc(t.data(), uint32_t(t.size()));
    if (!s_) throw std::bad_alloc();
}

Bstr::Bstr(const Bstr& o) {
    if (o.empty()) return;
    s_ = plat::oleStringAlloc(o.s_, o.length());
    if (!s_) throw std::bad_alloc();
}

Bstr::~Bstr() {
    plat::oleStringFree(s_);
}

uint32_t Bstr::length() const {
    return plat::oleStringLength(s_);
}

std::string Bstr::utf8() const {
    return s_ ? utf8FromUtf16(std::u16string_view(s_, length())) : std::string();
}

} // namespace com
