/*
 * Encodes a text as one Code 128 symbol that stays in a single code set throughout. A first pass
 * over the text refuses what cannot be encoded and picks the set, so the second can convert
 * characters to values unchecked. The check value and the stop follow, and then the values become
 * modules through the width table.
 */
#include "synth/barcodes.h"

namespace cqsim {
namespace {

// Bar and space widths of values 0-105 (105 is start C; 103 and 104 start A and B), then the stop.
const char* const kPatterns[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};
constexpr int kStartA = 103, kStartB = 104, kStartC = 105, kStop = 106;

} // namespace

std::string code128Modules(const std::string& text, std::string& error) {
    if (text.empty()) {
        error = "Code 128 of no characters";
        return {};
    }
    // Starting from the parity keeps an odd number of digits out of set C, which holds two digits
    // per value.
    bool digits = text.size() % 2 == 0, control = false, lower = false;
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c > 127) {
            error = "Code 128 has no character " + std::to_string(c);
            return {};
        }
        digits &= c >= '0' && c <= '9';
        control |= c < 32;
        // Characters from 96 up, the lower case among them, are missing from set A, just as
        // control characters are from set B.
        lower |= c >= 96;
    }
    if (control && lower) {
        error = "Code 128 in one set cannot hold both control characters and lower case";
        return {};
    }
    std::vector<int> values;
    if (digits) {
        values.push_back(kStartC);
        for (size_t i = 0; i < text.size(); i += 2)
            values.push_back((text[i] - '0') * 10 + (text[i + 1] - '0'));
    } else {
        values.push_back(control ? kStartA : kStartB);
        for (char ch : text) {
            int c = static_cast<unsigned char>(ch);
            // Set A keeps control characters at 64 to 95, so a tab (9) becomes 73; the rest sit 32
            // below their ASCII code in both sets.
            values.push_back(control && c < 32 ? c + 64 : c - 32);
        }
    }
    // The start value counts once and each later one by its position: "1234" gives 105 + 1 * 12 +
    // 2 * 34 = 185, and 185 % 103 = 82.
    int sum = values[0];
    for (size_t i = 1; i < values.size(); ++i)
        sum += int(i) * values[i];
    values.push_back(sum % 103);
    values.push_back(kStop);
    std::string modules;
    // Each pattern before the stop has six widths and ends in a space, so starting every one with
    // a bar keeps the alternation; the stop's seventh width is the closing bar.
    for (int v : values)
        modules += modulesFromWidths(kPatterns[v]);
    return modules;
}

} // namespace cqsim
