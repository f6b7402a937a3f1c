/*
 * Trims a code line by moving a start index and an end index over the input, editing the input in
 * place, then copying from the start index and counting the rejects that remain. Rejects beside a
 * symbol are dropped or blanked, while those beside a digit stay and count.
 */
#include "codeLineTrim.h"
#include "codeLineText.h"
#include "traceLog.h"

#include <cstring>

namespace {

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

} // namespace

int replaceChar(char* text, char from, char to) {
    if (!text || from == '\0') return 0;
    int found = 0;
    for (char* p = text; *p; ++p)
        if (*p == from) *p = to, found = 1;
    return found;
}

int OCR_Sfronda(char* input, char* output, size_t outSize, char reject, int mixed, int traceBits) {
    if (!input || !output || outSize == 0) return -1;
    const bool trace = traceBits & 0x2;
    if (trace) {
        logPrintf("OCR_Sfronda str = %s", input);
        logPrintf("OCR_Sfronda Error char = %d", int(reject));
        logPrintf("OCR_Sfronda Mista = %d", mixed);
    }
    // Both sides are compared unsigned, because a reject character above 0x7F would be negative as
    // a signed char and match nothing.
    auto isSkip = [&](unsigned char c) { return c == ' ' || c == static_cast<unsigned char>(reject); };
    auto at = [&](size_t i) { return static_cast<unsigned char>(input[i]); };
    output[0] = '\0';

    size_t s = 0;
    while (at(s) == ' ')
        ++s;
    size_t f = s;
    while (at(f) != '\0' && isSkip(at(f)))
        ++f;
    if (at(f) == '\0') {
        if (trace) logPrintf("OCR_Sfronda codeline empty!");
        return -1;
    }
    if (mixed == 1 && at(f) == static_cast<unsigned char>(codeLineSeparator)) {
        if (trace) logPrintf("OCR_Sfronda OPTIC codeline empty!");
        return -2;
    }
    if (!isDigit(at(f)) && at(f) != static_cast<unsigned char>(codeLineSeparator) && at(f) != ' ') s = f;

    const size_t length = strlen(input);
    size_t e = length - 1; // the line holds at least the character at f
    size_t separator = 0;
    bool separatorFound = false;
    if (mixed != 0) {
        const char* last = strrchr(input + s, codeLineSeparator);
        if (last) {
            separatorFound = true;
            separator = size_t(last - input);
            // The optical field ends just before the last separator, so the backward scan starts
            // there.
            e = separator > s ? separator - 1 : s;
        } else {
            // Without a separator no end of the optical field is known, and e equal to s turns the
            // backward scan off.
            e = s;
        }
    } else {
        while (e > s && at(e) == ' ')
            --e;
        input[e + 1] = '\0';
    }
    while (e > s && isSkip(at(e)))
        --e;
    unsigned char c = at(e);
    if (!isDigit(c) && c != static_cast<unsigned char>(codeLineSeparator) && c != ' ' && c != '\0') {
        if (mixed == 0) {
            input[e + 1] = '\0';
        } else {
            if (trace) logPrintf("OCR_Sfronda sep_found = %d", int(separatorFound));
            if (separatorFound)
                for (size_t i = e; i < separator; ++i)
                    if (input[i] == '?' || input[i] == reject) input[i] = ' ';
        }
    }
    size_t n = strlen(input + s);
    if (n + 1 > outSize) {
        logPrintf("E\tOCR_Sfronda: %d characters do not fit the output", int(n));
        return -1;
    }
    int count = 0;
    for (size_t i = 0; i < n; ++i) {
        output[i] = input[s + i];
        count += input[s + i] == reject;
    }
    output[n] = '\0';
    if (trace) {
        logPrintf("OCR_Sfronda str = %s", output);
        logPrintf("OCR_Sfronda Errors count = %d", count);
    }
    return count;
}
