// Code 39: characters of nine elements, three of them wide, between start and stop characters '*';
// readable from either end, with the full-ASCII pairs.
#include "barcodeDecoders.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

struct Code39Entry {
    unsigned pattern; // 9 bits, wide = 1, first element most significant
    char c;
    int value;
};

constexpr Code39Entry kCode39Table[43] = {
    {0x034, '0', 0},  {0x121, '1', 1},  {0x061, '2', 2},  {0x160, '3', 3},  {0x031, '4', 4},
    {0x130, '5', 5},  {0x070, '6', 6},  {0x025, '7', 7},  {0x124, '8', 8},  {0x064, '9', 9},
    {0x109, 'A', 10}, {0x049, 'B', 11}, {0x148, 'C', 12}, {0x019, 'D', 13}, {0x118, 'E', 14},
    {0x058, 'F', 15}, {0x00D, 'G', 16}, {0x10C, 'H', 17}, {0x04C, 'I', 18}, {0x01C, 'J', 19},
    {0x103, 'K', 20}, {0x043, 'L', 21}, {0x142, 'M', 22}, {0x013, 'N', 23}, {0x112, 'O', 24},
    {0x052, 'P', 25}, {0x007, 'Q', 26}, {0x106, 'R', 27}, {0x046, 'S', 28}, {0x016, 'T', 29},
    {0x181, 'U', 30}, {0x0C1, 'V', 31}, {0x1C0, 'W', 32}, {0x091, 'X', 33}, {0x190, 'Y', 34},
    {0x0D0, 'Z', 35}, {0x085, '-', 36}, {0x184, '.', 37}, {0x0C4, ' ', 38}, {0x0A8, '$', 39},
    {0x0A2, '/', 40}, {0x08A, '+', 41}, {0x02A, '%', 42},
};
// The character '*' as read from either end: 148 is 010010100, with elements 1, 4 and 6 wide, and
// 82 is the same nine bits mirrored. 82 is also the pattern of 'P' in the table, so the direction
// has to be known before a group is interpreted.
constexpr unsigned kStartForward = 148, kStartReverse = 82;

// '%' followed by a letter.
constexpr unsigned char kPercentTable[26] = {27, 28, 29,  30,  31,  59,  60,  61, 62, 63, 91, 92,  93,
                                             94, 95, 123, 124, 125, 126, 127, 0,  64, 96, 0,  100, 117};

// Moves bit i to bit 8 - i, which turns 148 into 82.
constexpr unsigned reverseBits9(unsigned p) {
    unsigned r = 0;
    for (int i = 0; i < 9; ++i)
        r |= ((p >> i) & 1u) << (8 - i);
    return r;
}

using Table = std::array<Code39Entry, 43>;

// Mirrors the patterns instead of the modules, so that a row read backwards can be looked up as it
// stands.
Table makeReversed() {
    Table t{};
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = {reverseBits9(kCode39Table[i].pattern), kCode39Table[i].c, kCode39Table[i].value};
    return t;
}
const Table& reversedTable() {
    static const Table t = makeReversed();
    return t;
}

// The table has no '*', so a start or stop in the place of a character gives -1, which the caller
// reports as an unknown pattern.
int code39LookupSymbol(unsigned pattern, bool reverse) {
    const Code39Entry* t = reverse ? reversedTable().data() : kCode39Table;
    for (int i = 0; i < 43; ++i)
        if (t[i].pattern == pattern) return t[i].c;
    return -1;
}

// Groups of nine elements (a gap between them skipped) into modules; the group count or an error.
int code39Classify(const WidthRow& row, int first, char* modules, int room, int& groups) {
    groups = 0;
    int length = 0;
    // Ten elements per step: nine of the character and the gap, which the last group does not
    // need. Groups behind the stop are classified as well, and a bad one fails the row.
    for (int p = first; row.count() - p >= 9; p += 10) {
        // Twelve is six narrow elements and three wide ones of double width. With narrow 10 and
        // wide 30 the sum is 150, the unit 12 and the tolerance 5, so widths above 17 are wide and
        // widths above 41 are rejected.
        unsigned unit = row.sum(p, 9) / 12;
        unsigned tolerance = unit * 45 / 100;
        int wide = 0;
        if (length + 9 > room) return kBarcodeNoRoom;
        for (int e = 0; e < 9; ++e) {
            unsigned w = row[p + e];
            if (w > 3 * unit + tolerance) return kBarcodeBadWidth;
            bool isWide = w > unit + tolerance;
            wide += isWide;
            modules[length++] = isWide ? '1' : '0';
        }
        if (wide != 3) return kBarcodeBadWidth;
        ++groups;
    }
    modules[length] = '\0';
    return kBarcodeOk;
}

// The characters of the groups in the order read; 0, 2, or 3/4 without a stop.
int code39Characters(const char* modules, int groups, bool reverse, char* out, int capacity, int& n) {
    const unsigned stop = reverse ? kStartReverse : kStartForward;
    n = 0;
    for (int g = 0; g < groups; ++g) {
        unsigned current = bitsToInt(modules + 9 * g, 9);
        int c = code39LookupSymbol(current, reverse);
        if (c < 0) return kBarcodeUnknownPattern;
        if (n + 1 >= capacity) return kBarcodeNoRoom;
        out[n++] = char(c);
        // The stop is found by looking one group ahead, which keeps it out of the lookup above. A
        // symbol without characters has the stop as its first group and fails in that lookup.
        if (g + 1 < groups && bitsToInt(modules + 9 * (g + 1), 9) == stop) {
            // A start right after the stop: the next symbol's characters follow in the same text.
            if (g + 2 < groups && bitsToInt(modules + 9 * (g + 2), 9) == stop) {
                // With the loop's own step this goes on at the third group after the character,
                // the first one behind the new start.
                g += 2;
                continue;
            }
            return kBarcodeOk;
        }
    }
    return reverse ? kBarcodeNoStart : kBarcodeNoStop;
}

// The full-ASCII pairs on the text in reading order; a pair that gives no character reads as a reject.
int code39FullAscii(char* text) {
    bool on = false;
    char* out = text;
    for (char* p = text; *p; ++p) {
        // "+$" turns the pairs on and "-$" turns them off; neither reaches the text. This test
        // must come before the pair test, where "+$" would read as 'D' (36 + 32).
        if ((p[0] == '+' || p[0] == '-') && p[1] == '$') {
            on = p[0] == '+';
            ++p;
            continue;
        }
        // With pairs on, "+A" gives 'a', "$A" gives 1, "/A" gives '!' and "%A" gives 27, while
        // "%U" finds 0 in the table and gives '?'. A lead character at the very end has no partner
        // and is copied.
        if (on && (p[0] == '+' || p[0] == '$' || p[0] == '/' || p[0] == '%') && p[1]) {
            int c = static_cast<unsigned char>(p[1]);
            int v = 0;
            switch (p[0]) {
            case '+':
                v = c + 32;
                break;
            case '$':
                v = c - 64;
                break;
            case '/':
                v = c - 32;
                break;
            case '%':
                v = c >= 'A' && c <= 'Z' ? kPercentTable[c - 'A'] : 0;
                break;
            }
            *out++ = v > 0 && v < 256 ? char(v) : '?';
            ++p;
            continue;
        }
        *out++ = *p;
    }
    *out = '\0';
    return 0;
}

int code39Decode(const WidthRow& row, int first, bool reverse, char* text, int capacity) {
    int groups = 0;
    if (int r = code39Classify(row, first, text + 1, capacity - 2, groups)) return r;
    char characters[256];
    int n = 0;
    int r = code39Characters(text + 1, groups, reverse, characters,
                             std::min(capacity, int(sizeof characters)), n);
    characters[n] = '\0';
    // The order must be turned before the pairs are resolved, because their lead character comes
    // first in reading order.
    if (reverse) reverseBytes(characters, characters + n);
    code39FullAscii(characters);
    // The characters found so far are copied even when r is an error; the caller then clears them.
    // They fit, because resolving pairs can only shorten the text.
    memcpy(text, characters, strlen(characters) + 1);
    return r;
}

} // namespace

int decodeCode39(const BarcodePieces& pieces, char* text, int capacity) {
    if (!text || capacity < 1) return kBarcodeNoRoom;
    text[0] = '\0';
    if (!(pieces.config->enable & kCode39)) return kBarcodeDisabled;
    WidthRow row(pieces.forward, pieces.limit);
    // 29 elements are the start, one character and the stop of nine each, with two gaps between
    // them.
    if (row.count() < 29) return kBarcodeNoStart;
    int result = kBarcodeNoStart;
    for (int offset = 0; offset <= 3; ++offset) {
        LargestWidths l = largestWidths(row, offset, 9, 1);
        // The narrowest of the three widest elements has to exceed the fourth by more than 5
        // percent, or they do not count as wide.
        if (l.value[1] * 100 <= l.value[0] * 105) continue;
        int p[3] = {l.position[1], l.position[2], l.position[3]};
        std::sort(p, p + 3);
        // The places 1, 4, 6 and 2, 4, 7 are the set bits of kStartForward and kStartReverse,
        // counted from the first element.
        bool forward = p[0] == 1 && p[1] == 4 && p[2] == 6;
        bool reverse = p[0] == 2 && p[1] == 4 && p[2] == 7;
        if (!forward && !reverse) continue;
        // Skips the nine elements of the start and the gap behind it.
        result = code39Decode(row, offset + 10, reverse, text, capacity);
        if (result == kBarcodeOk) {
            pieces.config->found = kCode39;
            return kBarcodeOk;
        }
        text[0] = '\0';
        // A failed reverse reading ends the search, while a failed forward one lets the next
        // offset try.
        if (reverse) return result;
    }
    return result;
}
