/*
 * Copies end their output within its size and take a null text as empty, and the reject character
 * is kept apart from terminator and separator.
 */
#include "codeLineText.h"
#include "codeLineChars.h"

#include <cstring>

char codeLineReject() {
    char c = rejectCharacter();
    return c == '\0' || c == codeLineSeparator ? '?' : c;
}

bool copyBounded(char* out, size_t size, const char* text) {
    if (!out || size == 0) return false;
    size_t n = text ? strlen(text) : 0;
    bool whole = n < size;
    if (!whole) n = size - 1;
    if (n) memcpy(out, text, n);
    out[n] = '\0';
    return whole;
}

void fileNameText(const char* text, char* out, size_t size, size_t limit) {
    if (!out || size == 0) return;
    size_t n = 0;
    for (const char* p = text ? text : ""; *p && n + 1 < size && n < limit; ++p) {
        char c = *p;
        // For example "12 3?A" becomes "12_3X-".
        out[n++] = c == ' ' ? '_' : c == '?' ? 'X' : (c >= '0' && c <= '9') ? c : '-';
    }
    out[n] = '\0';
}
