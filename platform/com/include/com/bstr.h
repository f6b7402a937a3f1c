// The runtime's strings: UTF-16 text with its length in front (the kernel's OLE strings), owned by one
// Bstr. The code around them works in UTF-8; a byte that is not part of valid UTF-8 (a text in an older
// single-byte code page) becomes the character of the same number.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace com {

class Bstr {
  public:
    Bstr() = default;
    explicit Bstr(std::string_view utf8);
    Bstr(const Bstr& o);
    Bstr(Bstr&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
    Bstr& operator=(Bstr o) noexcept {
        std::swap(s_, o.s_);
        return *this;
    }
    ~Bstr();

    std::string utf8() const;
    const char16_t* data() const { return s_; }
    uint32_t length() const; // characters
    bool empty() const { return length() == 0; }

  private:
    char16_t* s_ = nullptr; // a kernel OLE string; null is the empty text
};

std::u16string utf16FromUtf8(std::string_view utf8);
std::string utf8FromUtf16(std::u16string_view text);

} // namespace com
