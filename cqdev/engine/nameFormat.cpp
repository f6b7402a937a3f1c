/*
 * Turns a name pattern and one integer into text without handing the pattern itself to printf. A
 * single walk parses the pattern and passes literals and a rebuilt conversion to two callables:
 * checking gives it empty ones, formatting gives it ones that append to a string, so both accept
 * the same patterns.
 */
#include "nameFormat.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kMaxWidth = 64;

// Walks the pattern; calls out(literal) and conv(spec) in order. False when the pattern is refused.
template <class Literal, class Conversion> bool walk(const char* p, Literal literal, Conversion conversion) {
    bool seen = false;
    while (*p) {
        if (*p != '%') {
            literal(*p++);
            continue;
        }
        ++p;
        if (*p == '%') {
            literal('%');
            ++p;
            continue;
        }
        // Only one value is supplied, so a second conversion is refused.
        if (seen) return false;
        seen = true;
        char spec[16] = "%";
        size_t n = 1;
        while (*p && strchr("-+ #0", *p)) {
            if (n >= 8) return false;
            spec[n++] = *p++;
        }
        int width = 0;
        while (*p >= '0' && *p <= '9') {
            width = width * 10 + (*p - '0');
            // Tested after each digit, so width cannot overflow: 64 passes, while 640 is refused
            // at its third digit.
            if (width > kMaxWidth) return false;
            spec[n++] = *p++;
            if (n >= 12) return false;
        }
        // Precisions, length modifiers and a pattern that ends inside the conversion are refused
        // here. At most 11 characters precede the letter, so spec needs at most 13 of its 16
        // bytes.
        if (!*p || !strchr("diuxXo", *p)) return false;
        spec[n++] = *p == 'i' ? 'd' : *p;
        spec[n] = '\0';
        ++p;
        conversion(spec);
    }
    return true;
}

} // namespace

bool nameFormatValid(const char* pattern) {
    if (!pattern) return false;
    return walk(
        pattern, [](char) {}, [](const char*) {});
}

std::optional<std::string> nameFormat(const char* pattern, long value) {
    if (!pattern) return std::nullopt;
    std::string out;
    bool ok = walk(
        pattern, [&](char c) { out += c; },
        [&](const char* spec) {
            // spec is built above from the checked pieces only.
            char buf[96];
            char conv = spec[strlen(spec) - 1];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            if (conv == 'd')
                snprintf(buf, sizeof buf, spec, int(value));
            else
                snprintf(buf, sizeof buf, spec, unsigned(value));
#pragma GCC diagnostic pop
            out += buf;
        });
    if (!ok) return std::nullopt;
    return out;
}

bool nameFormat(char* dest, size_t size, const char* pattern, long value) {
    if (!dest || size == 0) return false;
    dest[0] = '\0';
    auto r = nameFormat(pattern, value);
    // A result of exactly size characters is refused too, as the terminator needs a byte.
    if (!r || r->size() >= size) return false;
    memcpy(dest, r->c_str(), r->size() + 1);
    return true;
}
