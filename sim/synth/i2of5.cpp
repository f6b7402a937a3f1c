/*
 * Encodes digits in pairs, the first of a pair in the bars and the second in the spaces between
 * them, framed by a start and a stop pattern.
 */
#include "synth/barcodes.h"

namespace cqsim {
namespace {

// Five elements per digit, n narrow and w wide.
const char* const kDigits[10] = {"nnwwn", "wnnnw", "nwnnw", "wwnnn", "nnwnw",
                                 "wnwnn", "nwwnn", "nnnww", "wnnwn", "nwnwn"};

char width(char e) {
    return e == 'w' ? '3' : '1';
}

} // namespace

std::string i2of5Modules(const std::string& text, std::string& error) {
    if (text.empty()) {
        error = "interleaved 2 of 5 of no digits";
        return {};
    }
    for (char c : text)
        if (c < '0' || c > '9') {
            error = "interleaved 2 of 5 holds digits only";
            return {};
        }
    // Pairs need an even count, so "123" is encoded as "0123".
    std::string digits = text.size() % 2 ? "0" + text : text;
    std::string widths = "1111"; // start
    for (size_t i = 0; i < digits.size(); i += 2) {
        const char* bars = kDigits[digits[i] - '0'];
        const char* spaces = kDigits[digits[i + 1] - '0'];
        // For "12" the bars wnnnw and the spaces nwnnw interleave to the widths 3113111133.
        for (int k = 0; k < 5; ++k) {
            widths += width(bars[k]);
            widths += width(spaces[k]);
        }
    }
    widths += "311"; // stop
    return modulesFromWidths(widths);
}

} // namespace cqsim
