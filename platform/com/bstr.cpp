#include "com/bstr.h"

#include "plat/olestr.h"
#include "plat/text.h"

#include <new>

namespace com {

std::u16string utf16FromUtf8(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = plat::nextCharacter(s, i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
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
            cp = 0xFFFD;
        }
        plat::appendUtf8(out, cp);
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
