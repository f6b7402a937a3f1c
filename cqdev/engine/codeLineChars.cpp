/*
 * Strips a character from code-line text and keeps the reject character, '?' until the application
 * sets another.
 */
#include "codeLineChars.h"

#include "cqcallbacks.h"

#include <atomic>

namespace {
std::atomic<char> reject{'?'};
}

void strRemoveChar(char* text, char c) {
    if (!text) return;
    char* out = text;
    for (char* p = text; *p; ++p)
        if (*p != c) *out++ = *p;
    *out = '\0';
}

char rejectCharacter() {
    return reject;
}

CQ_EXTERN_C CQ_EXPORT int cqRejectCharacter(int character) {
    // The test is on the low byte as a signed char: 65 passes, while 0 and 200 (which becomes -56)
    // are refused.
    if (static_cast<signed char>(character) < 1) return -18;
    reject = char(character);
    return 1;
}
