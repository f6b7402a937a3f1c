/*
 * Encodes text as a Code 39 symbol, framed by the start and stop character. Characters outside the
 * plain set first become pairs from it; then the element widths of each are turned into modules. A
 * character with no encoding fails the whole call, with error set and an empty result.
 */
#include "synth/barcodes.h"

#include <cstring>

namespace cqsim {
namespace {

// The position of a character here is its row in kPatterns, so both tables must keep the same
// order.
constexpr char kCharacters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%*";
// Nine elements each, bar first: n narrow, w wide; three of them wide.
const char* const kPatterns[44] = {
    "nnnwwnwnn", "wnnwnnnnw", "nnwwnnnnw", "wnwwnnnnn", "nnnwwnnnw", "wnnwwnnnn", "nnwwwnnnn", "nnnwnnwnw",
    "wnnwnnwnn", "nnwwnnwnn", "wnnnnwnnw", "nnwnnwnnw", "wnwnnwnnn", "nnnnwwnnw", "wnnnwwnnn", "nnwnwwnnn",
    "nnnnnwwnw", "wnnnnwwnn", "nnwnnwwnn", "nnnnwwwnn", "wnnnnnnww", "nnwnnnnww", "wnwnnnnwn", "nnnnwnnww",
    "wnnnwnnwn", "nnwnwnnwn", "nnnnnnwww", "wnnnnnwwn", "nnwnnnwwn", "nnnnwnwwn", "wwnnnnnnw", "nwwnnnnnw",
    "wwwnnnnnn", "nwnnwnnnw", "wwnnwnnnn", "nwwnwnnnn", "nwnnnnwnw", "wwnnnnwnn", "nwwnnnwnn", "nwnwnwnnn",
    "nwnwnnnwn", "nwnnnwnwn", "nnnwnwnwn", "nwnnwnwnn"};

// The character must be one of kCharacters, as its position there picks the pattern. Six narrow
// elements of 1 and three wide ones of 2 add up to 12, and 13 with the space.
std::string symbol(char c) {
    const char* at = std::strchr(kCharacters, c);
    std::string widths;
    for (const char* e = kPatterns[at - kCharacters]; *e; ++e)
        widths += *e == 'w' ? '2' : '1';
    return modulesFromWidths(widths) + "0"; // a narrow space between characters
}

// The full-ASCII pair of a character outside the 43; empty for none.
std::string fullAscii(unsigned char c) {
    if (c >= 'a' && c <= 'z') return {'+', char(c - 32)};
    if (c >= 1 && c <= 26) return {'$', char(c + 64)};
    if ((c >= '!' && c <= ',') || c == ':') return {'/', char(c == ':' ? 'Z' : c + 32)};
    static const char kPercent[] = "\x1b\x1c\x1d\x1e\x1f;<=>?[\\]^_{|}~\x7f";
    if (const char* p = c ? std::strchr(kPercent, c) : nullptr) return {'%', char('A' + (p - kPercent))};
    if (c == 0) return "%U";
    if (c == '@') return "%V";
    if (c == '`') return "%W";
    return {};
}

} // namespace

std::string code39Modules(const std::string& text, std::string& error) {
    std::string data;
    for (char ch : text) {
        // strchr also finds the terminating zero, so a NUL is kept out here and becomes %U in
        // fullAscii. An asterisk is refused, since in the data it would read as the stop.
        if (ch != '*' && std::strchr(kCharacters, ch) && ch) {
            data += ch;
            continue;
        }
        std::string pair = ch == '*' ? std::string() : fullAscii(static_cast<unsigned char>(ch));
        if (pair.empty()) {
            error = "Code 39 has no character " + std::to_string(static_cast<unsigned char>(ch));
            return {};
        }
        data += pair;
    }
    std::string modules = symbol('*');
    for (char c : data)
        modules += symbol(c);
    modules += symbol('*');
    modules.pop_back(); // no space after the stop
    return modules;
}

} // namespace cqsim
