// Interleaved 2 of 5: pairs of digits, the first in the bars and the second in the spaces.
#include "barcodeDecoders.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>

namespace {

// One digit as five elements, two of them wide: '7' is 0x03, binary 00011, so its last two
// elements are wide.
struct I2of5Entry {
    unsigned pattern; // wide = 1, first element most significant
    char c;
    int value;
};
// Sorted by pattern.
constexpr I2of5Entry kI2of5Table[] = {
    {0x03, '7', 7}, {0x05, '4', 4}, {0x06, '0', 0}, {0x09, '2', 2}, {0x0A, '9', 9},
    {0x0C, '6', 6}, {0x11, '1', 1}, {0x12, '8', 8}, {0x14, '5', 5}, {0x18, '3', 3},
};

// Binary search, so the table must stay in ascending pattern order. The result is the digit's
// character, not its value, and -1 for a pattern that is no digit.
int i2of5Lookup(unsigned pattern) {
    int low = 0, high = int(std::size(kI2of5Table)) - 1;
    while (low <= high) {
        int mid = (low + high) / 2;
        if (kI2of5Table[mid].pattern == pattern) return kI2of5Table[mid].c;
        if (kI2of5Table[mid].pattern < pattern)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return -1;
}

// Written with additions because the widths are unsigned and a difference below zero would wrap.
bool near(unsigned w, unsigned unit, unsigned tolerance) {
    return w + tolerance >= unit && w <= unit + tolerance;
}

// The five elements from first, step 2, as wide/narrow modules into out; 0 or 1.
int i2of5Classify(const WidthRow& row, int first, char* out) {
    unsigned w[5];
    for (int k = 0; k < 5; ++k)
        w[k] = row[first + 2 * k];
    // Two wide elements of 2 units and three narrow ones make 7 units. Widths 2 2 4 4 2 sum to 14,
    // so the unit is 2 and the tolerance 1; the two 4s become wide, which gives 00110, the digit
    // '0'.
    unsigned unit = (w[0] + w[1] + w[2] + w[3] + w[4]) / 7;
    unsigned tolerance = unit * 55 / 100;
    unsigned sorted[5];
    std::copy(w, w + 5, sorted);
    std::sort(sorted, sorted + 5, std::greater<>());
    for (unsigned v : w)
        if (v > 3 * unit + tolerance) return kBarcodeBadWidth;
    // The third widest element must be narrow. The digit is refused when that element is wider
    // than a narrow one may be and nearly as wide as the second, or when the widest is out of
    // proportion to it.
    unsigned delta = sorted[1] - sorted[2];
    if ((delta < tolerance && delta < 64 && sorted[2] > unit + tolerance) || sorted[0] > 3 * sorted[2] + unit)
        return kBarcodeBadWidth;
    // The two widest are wide; on equal widths the first ones.
    int wide = 0;
    for (int k = 0; k < 5; ++k)
        out[k] = '0';
    // An element already marked '1' is passed over, so two equal widths mark two different
    // elements.
    for (int rank = 0; rank < 2; ++rank)
        for (int k = 0; k < 5; ++k)
            if (out[k] == '0' && w[k] == sorted[rank] && wide < 2) {
                out[k] = '1';
                ++wide;
                break;
            }
    return kBarcodeOk;
}

// Checks the end of the symbol over 13 elements, the last digit pair and the three stop elements.
// At 2 units per wide element, the bars hold 7 for the digit, 2 for the wide stop bar and 1 for
// the last bar, 10 in all; the spaces hold 7 and 1, so 8.
int i2of5CheckStop(const WidthRow& row, int first) {
    unsigned bars = 0, spaces = 0;
    for (int k = 0; k < 13; ++k)
        (k % 2 == 0 ? bars : spaces) += row[first + k];
    unsigned barUnit = bars / 10, spaceUnit = spaces / 8;
    unsigned barTolerance = barUnit * 55 / 100, spaceTolerance = spaceUnit * 55 / 100;
    unsigned stopBar = row[first + 10], stopSpace = row[first + 11], lastBar = row[first + 12];
    if (stopBar > barUnit + barTolerance && stopSpace <= spaceUnit + spaceTolerance &&
        lastBar <= barUnit + barTolerance)
        return kBarcodeOk;
    return kBarcodeNoStop;
}

// Digits from the element first on: the module string goes to text + 1, the digits to text.
int i2of5Decode(const WidthRow& row, int first, char* text, int capacity) {
    const int n = row.count();
    char* modules = text + 1;
    int length = 0;
    int position = first;
    for (;;) {
        // The module string starts at text + 1 and needs its terminator, hence 2 more than the
        // modules. A capacity of 32 takes three pairs, that is six digits.
        if (length + 10 + 2 > capacity) return kBarcodeNoRoom;
        char bars[5], spaces[5];
        if (int r = i2of5Classify(row, position, bars)) return r;
        if (int r = i2of5Classify(row, position + 1, spaces)) return r;
        memcpy(modules + length, bars, 5);
        memcpy(modules + length + 5, spaces, 5);
        length += 10;
        position += 10;
        int left = n - position;
        // With 12 or more elements left another pair is read; otherwise exactly the three stop
        // elements must remain. They are judged together with the pair just read, hence position -
        // 10.
        if (left < 12) {
            if (left != 3) return kBarcodeNoStop;
            if (int r = i2of5CheckStop(row, position - 10)) return r;
            break;
        }
    }
    modules[length] = '\0';
    int digits = 0;
    // The digits overwrite the module string in the same buffer. This works because one digit is
    // written for five modules read, so writing stays behind reading.
    for (int k = 0; k < length; k += 5) {
        int c = i2of5Lookup(bitsToInt(modules + k, 5));
        if (c < 0) {
            text[digits] = '\0';
            return kBarcodeUnknownPattern;
        }
        text[digits++] = char(c);
    }
    text[digits] = '\0';
    return kBarcodeOk;
}

// Measures seven bars and seven spaces: two narrow start elements and the five of the first digit
// in each colour, 2 + 7 = 9 units. The four start elements must then all be near the narrow width
// of their own colour.
int i2of5Start(const WidthRow& row, int offset, char* text, int capacity) {
    unsigned bars = row.sum(offset, 7, 2), spaces = row.sum(offset + 1, 7, 2);
    unsigned barUnit = bars / 9, spaceUnit = spaces / 9;
    unsigned barTolerance = barUnit * 55 / 100, spaceTolerance = spaceUnit * 55 / 100;
    for (int k = 0; k < 4; ++k) {
        bool bar = k % 2 == 0;
        if (!near(row[offset + k], bar ? barUnit : spaceUnit, bar ? barTolerance : spaceTolerance))
            return kBarcodeNoStart;
    }
    return i2of5Decode(row, offset + 4, text, capacity);
}

} // namespace

// Tries the reversed list before the forward one and stops at the first full decode, which also
// records the type found. Whatever made an attempt fail, the caller sees an empty text and
// kBarcodeNoStart.
int decodeI2of5(const BarcodePieces& pieces, char* text, int capacity) {
    if (!text || capacity < 1) return kBarcodeNoRoom;
    text[0] = '\0';
    if (!(pieces.config->enable & kI2of5)) return kBarcodeDisabled;
    int result = kBarcodeNoStart;
    for (const uint16_t* list : {pieces.reversed, pieces.forward}) {
        WidthRow row(list, pieces.limit);
        // The shortest symbol has 4 start elements, 10 for one digit pair and 3 for the stop.
        if (row.count() < 17) {
            result = kBarcodeNoStart;
            continue;
        }
        // Steps of 2 keep the first element a bar.
        for (int offset = 0; offset <= 6; offset += 2) {
            // The start test reads 14 elements: never beyond the piece.
            if (offset + 14 > row.count()) break;
            if (i2of5Start(row, offset, text, capacity) == kBarcodeOk) {
                pieces.config->found = kI2of5;
                return kBarcodeOk;
            }
        }
        text[0] = '\0';
        result = kBarcodeNoStart;
    }
    return result;
}
