// Code 128: symbols of 11 modules in three bars and three spaces, code sets A, B and C, a modulo-103 check.
#include "barcodeDecoders.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Element widths in modules of the symbols 0 to 106 (106 is the stop, seven elements).
constexpr const char* kCode128Widths[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213",  "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122",  "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221",  "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313",  "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321",  "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121",  "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421",  "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114",  "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212",  "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311",  "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232", "2331112",
};

// Outputs for symbols that stand for a function rather than a character. They lie above 127, the
// largest character output of sets A and B, so one int can carry either kind. The four FNC codes
// must stay consecutive, because the decoder makes the digit after 'F' from the distance to kFnc1.
enum Special : int {
    kFnc1 = 197,
    kFnc2 = 198,
    kFnc3 = 199,
    kFnc4 = 200,
    kShift = 201,
    kCodeA = 202,
    kCodeB = 203,
    kCodeC = 204,
};
// The order matters twice: it indexes the three symbol tables, and 103 plus the set is the value
// of the start symbol in the check sum (A 103, B 104, C 105).
enum Set { kSetA, kSetB, kSetC };

struct SymbolEntry {
    unsigned pattern; // 11 bits, bar = 1, first module most significant
    // A character code, a Special value, or -1 where the symbol is a pair of digits in set C.
    int output;
    int value;
};

// Appends one bit per module, starting with a bar and changing colour after each digit: "212222"
// gives 11 0 11 00 11 00, which is 0x6CC.
unsigned patternOf(const char* widths) {
    unsigned p = 0;
    bool bar = true;
    for (const char* w = widths; *w; ++w, bar = !bar)
        for (int m = 0; m < *w - '0'; ++m)
            p = p << 1 | (bar ? 1u : 0u);
    return p;
}

// Values 0 to 95 are characters in sets A and B; 96 to 102 are codes whose meaning can change with
// the set. Value 100 is FNC4 in set B but switches to B from the other two; 101 is FNC4 in set A
// but switches to A from the others.
int outputOf(Set set, int value) {
    switch (value) {
    case 102:
        return kFnc1;
    case 97:
        return set == kSetC ? -1 : kFnc2;
    case 96:
        return set == kSetC ? -1 : kFnc3;
    case 98:
        return set == kSetC ? -1 : kShift;
    case 99:
        return set == kSetC ? -1 : kCodeC;
    case 100:
        return set == kSetA ? kCodeB : set == kSetB ? kFnc4 : kCodeB;
    case 101:
        return set == kSetA ? kFnc4 : kCodeA;
    default:
        break;
    }
    // Set A puts the control characters behind the printable ones: value 33 gives 65 ('A'), value
    // 64 gives 0 and value 95 gives 31.
    if (set == kSetA) return value < 64 ? value + 32 : value - 64;
    if (set == kSetB) return value + 32;
    return -1; // set C: two digits
}

using SetTable = std::array<SymbolEntry, 103>;

// The table of one code set, sorted by pattern.
SetTable makeTable(Set set) {
    SetTable t{};
    // Ends at 102, so the start symbols and the stop are absent and read as unknown patterns among
    // the data.
    for (int v = 0; v < 103; ++v)
        t[size_t(v)] = {patternOf(kCode128Widths[v]), outputOf(set, v), v};
    std::sort(t.begin(), t.end(),
              [](const SymbolEntry& a, const SymbolEntry& b) { return a.pattern < b.pattern; });
    return t;
}

const SetTable& table(Set set) {
    static const SetTable tables[3] = {makeTable(kSetA), makeTable(kSetB), makeTable(kSetC)};
    return tables[set];
}

// Binary search, which relies on the table being sorted by pattern; null when the 11 bits are no
// symbol of values 0 to 102.
const SymbolEntry* code128LookupSymbol(Set set, unsigned pattern) {
    const SetTable& t = table(set);
    auto it = std::lower_bound(t.begin(), t.end(), pattern,
                               [](const SymbolEntry& e, unsigned p) { return e.pattern < p; });
    return it != t.end() && it->pattern == pattern ? &*it : nullptr;
}

// Start A, B or C from the first six elements; -1 when none fits. tryC: C may be chosen.
int code128StartSet(const WidthRow& row, int offset, bool tryC) {
    LargestWidths l = largestWidths(row, offset, 6, 1);
    // l ascending: l.position[3] is the widest.
    bool set[6] = {};
    for (int p : l.position)
        if (p >= 0) set[p] = true;
    // Start C is 211232: elements 0, 3, 4 and 5 are wider than one module and element 4 is the
    // widest.
    if (tryC && set[0] && set[3] && set[4] && set[5] && l.position[3] == 4) return kSetC;
    // A is 211412 and B is 211214, both with their wide elements at 0, 3 and 5, so the smallest of
    // the four widths should be a single module. Unless the next one exceeds it by more than 5
    // percent, the three do not stand out and no start is accepted.
    if (l.value[1] * 100 <= l.value[0] * 105) return -1;
    bool three[6] = {};
    for (int i = 1; i < 4; ++i)
        three[l.position[i]] = true;
    if (!(three[0] && three[3] && three[5])) return -1;
    if (l.position[3] == 3) return kSetA;
    if (l.position[3] == 5) return kSetB;
    return -1;
}

struct Split {
    int bars, spaces;
};
// A symbol has an even number of bar modules: 4, 6 or 8 of its 11. With a unit of 10, bars 40 and
// spaces 70 give 4 and 7, 60 and 50 give 6 and 5, 80 and 30 give 8 and 3. The first comparison
// must come before the unsigned subtraction, which would wrap round for narrower bars.
Split moduleSplit(unsigned bars, unsigned spaces) {
    unsigned unit = (bars + spaces) / 11;
    if (bars <= spaces) return {4, 7};
    if (bars - spaces > 3 * unit) return {8, 3};
    return {6, 5};
}

// Modules of the symbols after the start into modules (room characters); the symbol count or an error.
int code128WidthsToModules(const WidthRow& row, int first, char* modules, int room, int& symbols) {
    const int n = row.count();
    unsigned barWidths = 0, spaceWidths = 0;
    int barModules = 0, spaceModules = 0;
    int position = first;
    symbols = 0;
    // The first pass counts the symbols and totals the widths of the row. 13 is one symbol of six
    // elements and the stop of seven, so a whole row ends the loop with 7 left; 25 elements with
    // first at 6 give two symbols and end at 18.
    while (n - position >= 13) {
        unsigned bars = row[position] + row[position + 2] + row[position + 4];
        unsigned spaces = row[position + 1] + row[position + 3] + row[position + 5];
        Split s = moduleSplit(bars, spaces);
        barWidths += bars, spaceWidths += spaces;
        barModules += s.bars, spaceModules += s.spaces;
        position += 6;
        ++symbols;
    }
    if (n - position != 7) return kBarcodeBadWidth;
    barWidths += row[position] + row[position + 2] + row[position + 4] + row[position + 6];
    spaceWidths += row[position + 1] + row[position + 3] + row[position + 5];
    barModules += 8, spaceModules += 5;
    const double globalBar = double(barWidths) / barModules, globalSpace = double(spaceWidths) / spaceModules;
    int length = 0;
    for (int k = 0; k < symbols; ++k) {
        const int p = first + 6 * k;
        unsigned bars = row[p] + row[p + 2] + row[p + 4];
        unsigned spaces = row[p + 1] + row[p + 3] + row[p + 5];
        Split s = moduleSplit(bars, spaces);
        // The unit is the mean of the row's average module and the symbol's own, kept apart for
        // bars and spaces because print that thickens the bars thins the spaces.
        const double barUnit = (globalBar + double(bars) / s.bars) / 2;
        const double spaceUnit = (globalSpace + double(spaces) / s.spaces) / 2;
        int barCount = 0, spaceCount = 0;
        for (int e = 0; e < 6; ++e) {
            const bool bar = e % 2 == 0;
            const double unit = bar ? barUnit : spaceUnit;
            int m = 1;
            // Takes the smallest m whose upper bound of m and a half units holds the width: with a
            // unit of 10, a width of 26 passes 15 and 25 and gives 3. Above 45, m reaches 5 and
            // the width is refused.
            while (m <= 4 && row[p + e] > m * unit + unit / 2)
                ++m;
            if (m > 4) return kBarcodeBadWidth;
            if (length + m > room) return kBarcodeNoRoom;
            for (int i = 0; i < m; ++i)
                modules[length++] = bar ? '1' : '0';
            (bar ? barCount : spaceCount) += m;
        }
        // The split was an estimate from the totals; the rounded elements must still add up to 11
        // modules with the bars even and the spaces odd.
        if (barCount + spaceCount != 11 || barCount % 2 != 0 || spaceCount % 2 != 1)
            return kBarcodeBadModules;
    }
    modules[length] = '\0';
    return kBarcodeOk;
}

// The stop is 2331112, so its four widest elements are 0, 1, 2 and 6. Elements 1 and 2 both have
// three modules, and either may measure as the widest.
int code128CheckStop(const WidthRow& row, int first) {
    LargestWidths l = largestWidths(row, first, 7, 1);
    bool set[7] = {};
    for (int p : l.position)
        if (p >= 0) set[p] = true;
    if (set[0] && set[1] && set[2] && set[6] && (l.position[3] == 1 || l.position[3] == 2)) return kBarcodeOk;
    return kBarcodeNoStop;
}

// Refuses the character that would take the last byte, so that the terminator still fits.
bool put(char* text, int& n, int capacity, char c) {
    if (n + 1 >= capacity) return false;
    text[n++] = c;
    return true;
}

// The check character: the last symbol's value against the weighted sum of the others, modulo 103.
int code128CheckDigit(int sum, int checkValue) {
    return sum % 103 == checkValue ? kBarcodeOk : kBarcodeBadCheck;
}

// Writes the text over the buffer that holds the modules. This works because a symbol's eleven
// modules are read before its at most two characters are written, so n stays behind the next
// unread module.
int code128DecodeSymbols(Set start, const char* modules, int symbols, char* text, int capacity) {
    if (symbols < 1) return kBarcodeNoStart;
    int sum = 103 + start;
    Set set = start;
    int n = 0;
    bool shifted = false;
    Set beforeShift = set;
    int result = kBarcodeOk;
    // The data symbols: every one but the last, which is the check character.
    for (int k = 0; k < symbols - 1 && result == kBarcodeOk; ++k) {
        const SymbolEntry* e = code128LookupSymbol(set, bitsToInt(modules + 11 * k, 11));
        if (!e) {
            result = kBarcodeUnknownPattern;
            break;
        }
        // The first data symbol has weight 1. Start B followed by 'A' (value 33) gives 104 + 33 =
        // 137, so the check symbol must have value 34.
        sum += e->value * (k + 1);
        // The symbol after a shift was already looked up in the other set, so the old set can
        // return before the symbol is acted on.
        if (shifted) {
            set = beforeShift;
            shifted = false;
        }
        bool ok = true;
        // In set C the values 0 to 99 are digit pairs, 7 giving "07"; 100 to 102 go on to the
        // switch as codes.
        if (set == kSetC && e->value < 100) {
            ok = put(text, n, capacity, char('0' + e->value / 10)) &&
                 put(text, n, capacity, char('0' + e->value % 10));
        } else {
            switch (int out = e->output; out) {
            case kFnc1:
            case kFnc2:
            case kFnc3:
            case kFnc4:
                ok = put(text, n, capacity, 'F') && put(text, n, capacity, char('1' + out - kFnc1));
                break;
            case kShift:
                beforeShift = set;
                set = set == kSetA ? kSetB : kSetA;
                shifted = true;
                break;
            case kCodeA:
                set = kSetA;
                break;
            case kCodeB:
                set = kSetB;
                break;
            case kCodeC:
                set = kSetC;
                break;
            default:
                // A control character of value 0 would end the text: it reads as a reject.
                ok = put(text, n, capacity, out > 0 ? char(out) : '?');
            }
        }
        if (!ok) result = kBarcodeNoRoom;
    }
    text[n] = '\0';
    if (result != kBarcodeOk) return result;
    // The check symbol is any set's pattern; only its value counts.
    const SymbolEntry* check = code128LookupSymbol(kSetB, bitsToInt(modules + 11 * (symbols - 1), 11));
    if (!check) return kBarcodeUnknownPattern;
    return code128CheckDigit(sum, check->value);
}

// The result of decoding from offset, or -1 when no start symbol is there (no attempt).
int code128Attempt(const WidthRow& row, int offset, char* text, int capacity) {
    // The modules start one byte in, so that the terminator of an empty text at text[0] leaves the
    // first module of the check symbol intact. The room is therefore the capacity less that byte
    // and the final zero.
    char* modules = text + 1;
    const int room = capacity - 2;
    int last = -1;
    // Start C is tried first. If the row then fails to decode, the same offset is judged again for
    // A or B; when neither fits, the error of the C attempt is returned.
    for (bool tryC : {true, false}) {
        int set = code128StartSet(row, offset, tryC);
        if (set < 0) return last;
        int symbols = 0;
        last = code128WidthsToModules(row, offset + 6, modules, room, symbols);
        if (last == kBarcodeOk) last = code128CheckStop(row, offset + 6 + 6 * symbols);
        if (last == kBarcodeOk) last = code128DecodeSymbols(Set(set), modules, symbols, text, capacity);
        if (last == kBarcodeOk || set != kSetC) return last;
    }
    return last;
}

} // namespace

int decodeCode128(const BarcodePieces& pieces, char* text, int capacity) {
    if (!text || capacity < 1) return kBarcodeNoRoom;
    text[0] = '\0';
    if (!(pieces.config->enable & kCode128)) return kBarcodeDisabled;
    int result = kBarcodeNoStart;
    for (const uint16_t* list : {pieces.reversed, pieces.forward}) {
        WidthRow row(list, pieces.limit);
        // 25 elements are the start, one data symbol and the check symbol of six each, and the
        // stop of seven.
        if (row.count() < 25) {
            result = kBarcodeNoStart;
            continue;
        }
        // Steps of two keep the bars on the even elements, which the module conversion counts on.
        for (int offset = 0; offset <= 6 && offset + 6 <= row.count(); offset += 2) {
            int r = code128Attempt(row, offset, text, capacity);
            // Without a start at this offset, the error of an earlier attempt is kept.
            if (r < 0) continue;
            result = r;
            if (result == kBarcodeOk) {
                pieces.config->found = kCode128;
                return kBarcodeOk;
            }
        }
    }
    // A failed attempt can leave modules or part of a text in the buffer.
    if (result != kBarcodeOk) text[0] = '\0';
    return result;
}
