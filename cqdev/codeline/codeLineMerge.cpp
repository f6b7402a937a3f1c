/*
 * Assembles the merged line in a work buffer, because the caller's line is both a source and the
 * destination. The optical field goes in first, its length decides where the separator stands, and
 * the MICR field follows. Mode 0 keeps the line up to the work buffer's size, mode 1 takes a
 * printable given text outright, and mode 2 lets chooseCodeline weigh the scanner's field against
 * it. Any other mode leaves an empty line.
 */
#include "codeLineMerge.h"
#include "codeLineText.h"
#include "linkState.h"
#include "ocrResult.h"
#include "settingsFile.h"
#include "traceLog.h"

#include <cstring>

namespace {

// The length test is strict: with longerThan 1 a text needs at least two characters.
bool clean(const char* text, size_t longerThan) {
    return text && strlen(text) > longerThan && !strchr(text, '?');
}

// A text is printable when its first byte, taken as a signed character, is a blank or above.
bool printable(const char* text) {
    // Bytes from 0x80 up turn negative and fail, as do an empty text and one that starts with the
    // separator.
    return text && static_cast<signed char>(text[0]) >= 0x20;
}

void copySpan(char* out, size_t size, const char* text, size_t n) {
    if (!out || size == 0) return;
    if (n >= size) n = size - 1;
    if (n) memcpy(out, text, n);
    out[n] = '\0';
}

} // namespace

int chooseCodeline(uint32_t document, char* out, size_t size, const char* first, const char* second) {
    const char* f = first ? first : "";
    const char* s = second ? second : "";
    int minChars = engineSettings().minChars;
    // With MINCHARS 5, "123456" replaces "12?456", but "12345" is too short to do so. A negative
    // MINCHARS counts as 0, since the cast would otherwise make it a huge limit that no text
    // passes.
    bool secondWins = clean(s, minChars < 0 ? 0 : size_t(minChars)) && !clean(f, 1);
    if (secondWins && (windowDebugFlag() & 0x2)) {
        logPrintf("HW (%d): %s", int(document), f);
        logPrintf("SW (%d): %s", int(document), s);
    }
    // The output may be one of the inputs' own buffers.
    const char* chosen = secondWins ? s : f;
    if (chosen != out) copySpan(out, size, chosen, strlen(chosen));
    return 1;
}

int pickCodeline(uint32_t document, const char* second, const char* first, char* out, size_t size) {
    return chooseCodeline(document, out, size, first, second);
}

int putFieldSeparator(int position, char* buffer, size_t size) {
    if (!buffer) return 0;
    // Separator and terminator must both fit, so position 510 is the last one accepted in 512
    // bytes.
    if (position >= 1 && size_t(position) + 1 < size) {
        buffer[position] = codeLineSeparator;
        buffer[position + 1] = '\0';
        return position + 1;
    }
    if (position == -1 && size >= 2) {
        buffer[0] = codeLineSeparator;
        buffer[1] = '\0';
        return 1;
    }
    return 0;
}

int findChar(const char* text, char c) {
    const char* p = text ? strchr(text, c) : nullptr;
    // The test of c keeps a search for '\0' from returning the text's length. A match at index 0
    // looks the same as no match.
    return p && c ? int(p - text) : 0;
}

void copyFirstField(const char* line, char* out, size_t size, int readMode) {
    const char* l = line ? line : "";
    // With MICR bits a line without a separator gives an empty field, so a lone MICR field is not
    // taken for optical text.
    size_t n = (readMode & kMicrBits) ? size_t(findChar(l, codeLineSeparator)) : strlen(l);
    copySpan(out, size, l, n);
}

void copyAfterSeparator(const char* line, char* out, size_t size, int readMode) {
    const char* l = line ? line : "";
    int separator = findChar(l, codeLineSeparator);
    if ((readMode & kOpticalBits) && separator >= 1) l += separator + 1;
    copySpan(out, size, l, strlen(l));
}

int mergeCodelines(uint32_t document, const char* software, const char* micr, char* line, size_t lineSize,
                   int readMode, int deviceReadMode) {
    if (!line || lineSize == 0) return 1;
    char work[kMergeWorkSize] = {};
    const size_t room = sizeof work;
    int mode = linkState().mergeMode;
    int p = 0;
    if (mode == 0) {
        copySpan(work, room, line, strnlen(line, lineSize));
    } else if (mode == 1 || mode == 2) {
        if (readMode & kOpticalBits) {
            if (mode == 1) {
                // Here an unprintable software text leaves the optical field empty; the scanner's
                // own field is not used in its place.
                if (printable(software)) copySpan(work, room, software, strlen(software));
            } else if (printable(software)) {
                char first[kMergeWorkSize];
                copyFirstField(line, first, sizeof first, readMode);
                chooseCodeline(document, work, room, first, software);
            } else {
                copyFirstField(line, work, room, readMode);
            }
            // "ABC" gives 3, so the separator goes to index 3 and the MICR field to 4. An empty
            // field gives -1, which still writes a separator, at index 0. Without optical bits p
            // stays 0, and the MICR field starts the line with no separator.
            p = work[0] ? int(strlen(work)) : -1;
        }
        if (readMode & kMicrBits) {
            int m = putFieldSeparator(p, work, room);
            char* field = work + m;
            size_t fieldRoom = room - size_t(m);
            if (mode == 1) {
                if (printable(micr))
                    copySpan(field, fieldRoom, micr, strlen(micr));
                else
                    copyAfterSeparator(line, field, fieldRoom, deviceReadMode);
            } else {
                char device[kMergeWorkSize];
                copyAfterSeparator(line, device, sizeof device, readMode);
                if (printable(micr))
                    chooseCodeline(document, field, fieldRoom, device, micr);
                else
                    copySpan(field, fieldRoom, device, strlen(device));
            }
        }
    }
    size_t n = strlen(work);
    if (n >= lineSize) {
        logPrintf("W\tmergeCodelines(%d): the merged line of %d characters is cut to %d", int(document),
                  int(n), int(lineSize - 1));
        n = lineSize - 1;
    }
    memcpy(line, work, n);
    line[n] = '\0';
    return 1;
}
