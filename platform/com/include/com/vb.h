// The language run-time's conversions and text functions as the component uses them. Numbers and dates
// follow one fixed rule instead of the machine's locale: '.' separates the decimals, dates read day first.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace com::vb {

// Val: the longest leading part that reads as a number, blanks before it skipped; 0 when there is none.
double val(std::string_view text);
// The whole text as a number, blanks around it allowed: [sign] digits [. digits] [E [sign] digits].
std::optional<double> parseNumber(std::string_view text);

// Rounding as CInt and CLng do it: halves go to the even neighbour; Error 6 outside the type's range.
int16_t roundInteger(double v);
int32_t roundLong(double v);

// Dates are days since 30 December 1899 with the time of day as the fraction.
double dateSerial(int year, int month, int day);
// Day first: D/M/Y with '/', '-' or '.' between the parts, or the digits DDMMYY or DDMMYYYY; a two-digit
// year 00-29 lies in 2000-2029, 30-99 in 1930-1999. Blanks around it are allowed; nothing for a text
// that is no date.
std::optional<double> parseDate(std::string_view text);
std::string formatDate(double date); // DD/MM/YYYY, and " HH:MM:SS" when it has a time of day
std::string formatNumber(double v);  // as CStr writes a Double: "123.45", "12345", "1E+20"

// Text functions. Positions and lengths count characters (UTF-8 sequences) from 1; trimming removes blanks.
size_t length(std::string_view text);
size_t inStr(std::string_view text, char c);     // the first c, 0 when there is none
std::string left(std::string_view text, long n); // Error 5 for a negative n
std::string mid(std::string_view text, long start,
                std::optional<long> n = std::nullopt); // Error 5 for start < 1 or n < 0
std::string ltrim(std::string_view text);
std::string trim(std::string_view text);
bool isBlank(std::string_view text); // empty or made only of blanks

} // namespace com::vb
