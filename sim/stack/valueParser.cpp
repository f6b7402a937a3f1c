/*
 * Turns the text of single INI values into typed ones, with an empty optional for text that breaks
 * the rules, so that the caller can tell a bad value from a zero. Numbers pass through trimming
 * and unit removal before their digits are read, and reals try the integer reader first, which
 * gives them hex as well. The functions share no state and can be called in any order.
 */
#include "stack/valueParser.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace cqsim {
namespace {

// The result is a view into the caller's text, so that text must outlive it; hence the named
// strings in the number parsers. A unit with nothing before it stays, so "mm" alone fails later as
// a number, while "12 mm" becomes "12".
std::string_view stripUnit(std::string_view t) {
    static const char* units[] = {"ms", "mm", "%"};
    for (const char* u : units) {
        std::string_view unit(u);
        if (t.size() > unit.size() && sameNoCase(t.substr(t.size() - unit.size()), unit)) {
            t.remove_suffix(unit.size());
            while (!t.empty() && t.back() == ' ')
                t.remove_suffix(1);
            return t;
        }
    }
    return t;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = char(std::tolower((unsigned char)c));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

std::string trimmed(std::string_view t) {
    size_t b = 0, e = t.size();
    // The cast matters: isspace is undefined for a negative char, which a byte above 127 can be.
    while (b < e && std::isspace((unsigned char)t[b]))
        ++b;
    while (e > b && std::isspace((unsigned char)t[e - 1]))
        --e;
    return std::string(t.substr(b, e - b));
}

bool sameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

std::string lowerCase(std::string_view text) {
    std::string r(text);
    for (char& c : r)
        c = char(std::tolower((unsigned char)c));
    return r;
}

std::optional<int64_t> parseInteger(std::string_view text) {
    std::string t = trimmed(text);
    std::string_view v = stripUnit(t);
    if (v.empty()) return std::nullopt;
    bool negative = false;
    if (v[0] == '+' || v[0] == '-') {
        negative = v[0] == '-';
        v.remove_prefix(1);
    }
    if (v.empty()) return std::nullopt;
    int base = 10;
    // A bare "0x" is too short to count as hex, stays decimal and fails at the x.
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        base = 16;
        v.remove_prefix(2);
    }
    uint64_t value = 0;
    for (char c : v) {
        int d = hexDigit(c);
        if (d < 0 || d >= base) return std::nullopt;
        // Checked before multiplying so that the product cannot wrap: the largest value let
        // through, 2^59 - 1, times 16 plus 15 is exactly INT64_MAX.
        if (value > (UINT64_MAX >> 5)) return std::nullopt;
        value = value * uint64_t(base) + uint64_t(d);
    }
    if (value > uint64_t(INT64_MAX)) return std::nullopt;
    return negative ? -int64_t(value) : int64_t(value);
}

std::optional<double> parseReal(std::string_view text) {
    std::string t = trimmed(text);
    std::string v(stripUnit(t));
    if (v.empty()) return std::nullopt;
    if (auto i = parseInteger(v)) return double(*i);
    char* end = nullptr;
    double d = std::strtod(v.c_str(), &end);
    // The whole text must be consumed, which refuses "1.5x"; strtod also reads "inf" and "nan" and
    // overflows to infinity, hence the finite test.
    if (end != v.c_str() + v.size() || !std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<bool> parseBool(std::string_view text) {
    std::string t = trimmed(text);
    if (t == "0") return false;
    if (t == "1") return true;
    return std::nullopt;
}

std::optional<std::string> parseText(std::string_view text) {
    std::string_view v = text;
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"' && !(v.size() > 2 && v[v.size() - 2] == '\\'))
        v = v.substr(1, v.size() - 2);
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\') {
            out += v[i];
            continue;
        }
        // Steps onto the character after the backslash; a backslash at the very end has none and
        // spoils the text.
        if (++i >= v.size()) return std::nullopt;
        switch (v[i]) {
        case '\\':
        case '"':
            out += v[i];
            break;
        case 'x': {
            // Exactly two hex digits are required: \x41 gives 4 * 16 + 1 = 65, an 'A'.
            int h = i + 1 < v.size() ? hexDigit(v[i + 1]) : -1;
            int l = i + 2 < v.size() ? hexDigit(v[i + 2]) : -1;
            if (h < 0 || l < 0) return std::nullopt;
            out += char(h * 16 + l);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

std::vector<std::string> splitTrimmed(std::string_view text, char sep) {
    std::vector<std::string> parts;
    size_t pos = 0;
    // Ends only after storing the part behind the last separator, so empty text gives one empty
    // part and "a," gives two.
    for (;;) {
        size_t next = text.find(sep, pos);
        parts.push_back(
            trimmed(text.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos)));
        if (next == std::string_view::npos) break;
        pos = next + 1;
    }
    return parts;
}

} // namespace cqsim
