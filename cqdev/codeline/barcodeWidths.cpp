/*
 * Walks, ranks and reverses 0-terminated width lists. The functions keep no state, but
 * nextStripPiece writes into the list it walks, so a caller that needs the cut marks again must
 * restore them.
 */
#include "barcodeWidths.h"

#include <algorithm>

int countWidths(const uint16_t* list, int limit) {
    int n = 0;
    while (list && n < limit && list[n] != 0)
        ++n;
    return n;
}

LargestWidths largestWidths(const WidthRow& row, int first, int count, int step) {
    LargestWidths out{{0, 0, 0, 0}, {-1, -1, -1, -1}};
    // Kept descending while filling, handed out ascending.
    unsigned v[4] = {0, 0, 0, 0};
    int p[4] = {-1, -1, -1, -1};
    for (int k = 0; k < count; ++k) {
        unsigned w = row[first + k * step];
        for (int slot = 0; slot < 4; ++slot) {
            // Of equal widths the earlier ranks higher: 5, 9, 5, 7 come out as 5, 5, 7, 9 at
            // positions 2, 0, 3, 1. With fewer than four entries the low ranks stay 0 at position
            // -1.
            if (p[slot] < 0 || w > v[slot]) {
                for (int m = 3; m > slot; --m)
                    v[m] = v[m - 1], p[m] = p[m - 1];
                v[slot] = w;
                p[slot] = k;
                break;
            }
        }
    }
    for (int i = 0; i < 4; ++i)
        out.value[i] = v[3 - i], out.position[i] = p[3 - i];
    return out;
}

LargestWidths largestWidths(const uint16_t* list, int count, int step) {
    return largestWidths(WidthRow(list, count * std::max(step, 1)), 0, count, step);
}

unsigned bitsToInt(const char* text, int n) {
    unsigned v = 0;
    for (int i = 0; i < n && text && (text[i] == '0' || text[i] == '1'); ++i)
        v = v << 1 | unsigned(text[i] - '0');
    return v;
}

void reverseBytes(char* start, char* end) {
    if (!start || !end) return;
    while (start < end)
        std::swap(*start++, *--end);
}

void reverseWidths(uint16_t* target, int capacity, const uint16_t* source) {
    if (!target || capacity <= 0) return;
    int n = countWidths(source, capacity - 1);
    // Example: 3, 1, 2, 4 loses the 4 and becomes 2, 1, 3. One entry of the target is kept for the
    // 0.
    if (n % 2 == 0 && n > 0) --n;
    for (int i = 0; i < n; ++i)
        target[i] = source[n - 1 - i];
    target[n] = 0;
}

uint16_t* nextStripPiece(uint16_t* list, int limit) {
    int i = 0;
    while (i < limit && list[i] != 0 && list[i] != kCutMark)
        ++i;
    if (i < limit && list[i] == kCutMark) {
        list[i] = 0;
        return list + i + 1;
    }
    return list + i;
}
