/*
 * Implements Visual Basic's functions for numbers, dates and UTF-8 text. Numbers share one
 * scanner, numberLength, which val uses loosely and parseNumber strictly before toNumber converts
 * the piece that was found. Dates are counts of days from 30 December 1899, computed by way of a
 * day count from 1970. Text positions are given in characters, starting at 1, and offsetOf
 * translates them to bytes.
 */
#include "com/vb.h"

#include "com/error.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace com::vb {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Length of the number that starts at text[i] (0 when none) in the grammar of parseNumber.
size_t numberLength(std::string_view t, size_t i) {
    size_t j = i;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    size_t digits = 0;
    while (j < t.size() && isDigit(t[j]))
        ++j, ++digits;
    if (j < t.size() && t[j] == '.') {
        size_t k = j + 1;
        size_t fraction = 0;
        while (k < t.size() && isDigit(t[k]))
            ++k, ++fraction;
        // One digit on either side of the point is enough: "5." and ".5" are numbers, "." is not.
        if (digits + fraction > 0) {
            j = k;
            digits += fraction;
        }
    }
    if (digits == 0) return 0;
    if (j < t.size() && (t[j] == 'e' || t[j] == 'E')) {
        size_t k = j + 1;
        if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
        size_t e = k;
        while (k < t.size() && isDigit(t[k]))
            ++k;
        // An exponent counts only when it has digits: "12e" has length 2, "12e-3" has length 5.
        if (k > e) j = k;
    }
    return j - i;
}

// A text in the grammar of numberLength; read without the locale.
double toNumber(std::string_view t) {
    bool negative = !t.empty() && t[0] == '-';
    // from_chars does not accept a plus sign, so the sign is removed here and a minus is applied
    // at the end.
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
    double v = 0;
    if (std::from_chars(t.data(), t.data() + t.size(), v).ec == std::errc::result_out_of_range) {
        size_t e = t.find_first_of("eE");
        // from_chars leaves v alone when the result is out of range, so the sign of the exponent
        // decides: 1e-400 gives 0 and 1e400 gives infinity.
        v = e != std::string_view::npos && e + 1 < t.size() && t[e + 1] == '-' ? 0.0 : HUGE_VAL;
    }
    return negative ? -v : v;
}

size_t skipBlanks(std::string_view t, size_t i) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t'))
        ++i;
    return i;
}

// Byte offset of character n (0-based) of a UTF-8 text, or its size when it has fewer.
size_t offsetOf(std::string_view t, size_t n) {
    size_t i = 0;
    while (i < t.size() && n > 0) {
        ++i;
        // Bytes of the form 10xxxxxx continue a character: in "é1", character 1 starts at byte 2.
        while (i < t.size() && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80)
            ++i;
        --n;
    }
    return i;
}

bool leapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leapYear(y) ? 29 : days[m - 1];
}

// Days since 1 January 1970 of a civil date (proleptic Gregorian).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // The year is taken to start in March, so the leap day comes last, and January and February
    // belong to the year before.
    y -= m <= 2;
    long long era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = unsigned(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil: -25569 gives year 1899, month 12, day 30.
void civilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = unsigned(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, so 10 and 11 are January and February, which the last line
    // moves to the next civil year.
    unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yoe + era * 400 + (m <= 2));
}

// Serial 0 is day -25569 as counted from 1970, so dateSerial(1970, 1, 1) is 25569.
const long long kEpochShift = daysFromCivil(1899, 12, 30);

std::optional<double> validDate(int d, int m, int y, size_t yearDigits) {
    // 29 becomes 2029 and 30 becomes 1930.
    if (yearDigits == 2) y += y < 30 ? 2000 : 1900;
    // The month must be checked before daysInMonth, which uses it as an index.
    if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return std::nullopt;
    return dateSerial(y, m, d);
}

} // namespace

double val(std::string_view t) {
    size_t i = skipBlanks(t, 0);
    size_t n = numberLength(t, i);
    return n ? toNumber(t.substr(i, n)) : 0.0;
}

std::optional<double> parseNumber(std::string_view t) {
    size_t i = skipBlanks(t, 0);
    size_t n = numberLength(t, i);
    // Only blanks may follow the number, where val ignores the rest: for "12 km" val gives 12 and
    // this gives nothing.
    if (n == 0 || skipBlanks(t, i + n) != t.size()) return std::nullopt;
    return toNumber(t.substr(i, n));
}

int16_t roundInteger(double v) {
    double r = std::nearbyint(v); // the default rounding mode sends halves to the even neighbour
    // The check comes after the rounding: 32767.4 passes as 32767, while 32767.5 becomes 32768 and
    // overflows. The negated form makes NaN fail too.
    if (!(r >= -32768.0 && r <= 32767.0)) raise(kErrOverflow);
    return int16_t(r);
}

int32_t roundLong(double v) {
    double r = std::nearbyint(v);
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) raise(kErrOverflow);
    return int32_t(r);
}

double dateSerial(int year, int month, int day) {
    return double(daysFromCivil(year, unsigned(month), unsigned(day)) - kEpochShift);
}

std::optional<double> parseDate(std::string_view t) {
    size_t b = skipBlanks(t, 0), e = t.size();
    while (e > b && (t[e - 1] == ' ' || t[e - 1] == '\t'))
        --e;
    t = t.substr(b, e - b);
    if (t.empty()) return std::nullopt;
    bool allDigits = true;
    for (char c : t)
        allDigits = allDigits && isDigit(c);
    auto number = [](std::string_view s) {
        int v = 0;
        for (char c : s)
            v = v * 10 + (c - '0');
        return v;
    };
    if (allDigits) {
        if (t.size() != 6 && t.size() != 8) return std::nullopt;
        // Day, month and year without separators: 311299 is 31 December 1999.
        return validDate(number(t.substr(0, 2)), number(t.substr(2, 2)), number(t.substr(4)), t.size() - 4);
    }
    char sep = 0;
    std::string_view parts[3];
    size_t count = 0, start = 0;
    // Runs one step past the end to close the last part, so 1/2/25 gives 1, 2 and 25. A third
    // separator would lead to a fourth part, which is refused.
    for (size_t i = 0; i <= t.size(); ++i) {
        if (i < t.size() && isDigit(t[i])) continue;
        if (i < t.size()) {
            if (t[i] != '/' && t[i] != '-' && t[i] != '.') return std::nullopt;
            if (sep && t[i] != sep) return std::nullopt;
            sep = t[i];
        }
        if (count == 3) return std::nullopt;
        parts[count++] = t.substr(start, i - start);
        start = i + 1;
    }
    if (count != 3) return std::nullopt;
    for (size_t k = 0; k < 2; ++k)
        if (parts[k].empty() || parts[k].size() > 2) return std::nullopt;
    if (parts[2].size() != 2 && parts[2].size() != 4) return std::nullopt;
    return validDate(number(parts[0]), number(parts[1]), number(parts[2]), parts[2].size());
}

std::string formatDate(double date) {
    double whole = std::floor(date);
    int y = 0, m = 0, d = 0;
    civilFromDays((long long)whole + kEpochShift, y, m, d);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d, m, y);
    std::string out = buf;
    // 2.5 gives 01/01/1900 12:00:00, and a whole number gives the date alone.
    long seconds = std::lround((date - whole) * 86400.0);
    if (seconds > 0 && seconds < 86400) {
        std::snprintf(buf, sizeof buf, " %02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
        out += buf;
    }
    return out;
}

std::string formatNumber(double v) {
    char buf[64];
    // Fifteen significant digits hide binary noise: 0.1 + 0.2 gives 0.3.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    std::string s(buf, r.ptr);
    size_t e = s.find('e');
    if (e == std::string::npos) return s;
    // "1E+20": an exponent without leading zeros.
    std::string mantissa = s.substr(0, e), exponent = s.substr(e + 1);
    char sign = exponent[0];
    exponent = exponent.substr(1);
    // At least one digit stays: 1e-05 becomes 1E-5.
    while (exponent.size() > 1 && exponent[0] == '0')
        exponent.erase(0, 1);
    return mantissa + "E" + sign + exponent;
}

size_t length(std::string_view t) {
    size_t n = 0;
    for (char c : t)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

size_t inStr(std::string_view t, char c) {
    size_t at = t.find(c);
    // Turns a byte offset into a character position, with 0 for not found: in "é/x" the slash
    // follows one character of two bytes, so the result is 2.
    return at == std::string_view::npos ? 0 : length(t.substr(0, at)) + 1;
}

std::string left(std::string_view t, long n) {
    if (n < 0) raise(kErrInvalidCall);
    return std::string(t.substr(0, offsetOf(t, size_t(n))));
}

std::string mid(std::string_view t, long start, std::optional<long> n) {
    if (start < 1 || (n && *n < 0)) raise(kErrInvalidCall);
    // offsetOf stops at the end of the text, so a start beyond it gives an empty result. For
    // "añb", start 2 and length 1 give "ñ".
    std::string_view rest = t.substr(offsetOf(t, size_t(start - 1)));
    return n ? std::string(rest.substr(0, offsetOf(rest, size_t(*n)))) : std::string(rest);
}

std::string ltrim(std::string_view t) {
    size_t i = 0;
    // Only spaces are removed; tabs stay, unlike in skipBlanks.
    while (i < t.size() && t[i] == ' ')
        ++i;
    return std::string(t.substr(i));
}

std::string trim(std::string_view t) {
    std::string s = ltrim(t);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

bool isBlank(std::string_view t) {
    return t.find_first_not_of(' ') == std::string_view::npos;
}

} // namespace com::vb
