/*
 * Corrects characters at configured positions of a code line, using letter and digit pairs read
 * from the settings. Reading fills a shared table and derives a font mask from it; both are
 * replaced together under one mutex. Applying works on a copy of the table, so a reload does not
 * affect a line in progress.
 */
#include "ocrSubstitution.h"

#include <cctype>
#include <mutex>
#include <string>

namespace {

std::mutex tableMutex;
OcrSubstitution table;
int fontMask = 0;

int cappedCount(const plat::ini::File& ini, const char* key, int fallback) {
    int n = ini.getInt("OCR", key, fallback);
    // A count of 50 or more becomes 49 and a negative one 0, which keeps the loops inside the
    // arrays.
    if (n >= kSubstitutionEntries) n = kSubstitutionEntries - 1;
    return n < 0 ? 0 : n;
}

// Only the first character of a text value counts.
char firstChar(const plat::ini::File& ini, const std::string& key, const char* fallback) {
    std::string v = ini.getString("OCR", key, fallback, 2);
    return v.empty() ? '\0' : v[0];
}

std::string numbered(const char* stem, int n) {
    char key[16];
    // Stem TYPE with n = 3 gives the key TYPE03.
    snprintf(key, sizeof key, "%s%02d", stem, n);
    return key;
}

} // namespace

int readOcrSubstitutions(const plat::ini::File& ini) {
    // Filled locally and published in one step, so readers do not see a half-read table.
    OcrSubstitution t;
    t.enabled = ini.getInt("OCR", "ENABLED", 0);
    t.font = ini.getInt("OCR", "FONT", 0);
    t.positionCount = cappedCount(ini, "NUM", 0);
    for (int n = 0; n < t.positionCount; ++n) {
        t.positions[n].type = firstChar(ini, numbered("TYPE", n), "C");
        t.positions[n].position = ini.getInt("OCR", numbered("POS", n), 0);
    }
    // With NUMCHANGES absent, one pair is still read, by default O and 0.
    t.changeCount = cappedCount(ini, "NUMCHANGES", 1);
    for (int n = 0; n < t.changeCount; ++n) {
        t.changes[n].letter = firstChar(ini, numbered("CAR", n), "O");
        t.changes[n].digit = firstChar(ini, numbered("VAL", n), "0");
    }
    int mask = t.enabled == 1 && t.font >= 1 ? t.font : 0;
    std::lock_guard lock(tableMutex);
    table = t;
    fontMask = mask;
    return mask;
}

int substitutionFontMask() {
    std::lock_guard lock(tableMutex);
    return fontMask;
}

OcrSubstitution ocrSubstitutionTable() {
    std::lock_guard lock(tableMutex);
    return table;
}

bool substitutionApplies(int defaultReadMode) {
    return (defaultReadMode & substitutionFontMask()) != 0;
}

int nthNonBlank(const char* text, int n) {
    if (!text || n < 0) return -1;
    // The && order makes n count down on non-blanks only: in "A B C", n = 1 gives index 2.
    for (int i = 0; text[i]; ++i)
        if (text[i] != ' ' && n-- == 0) return i;
    return -1;
}

int applyOcrSubstitutions(char* line) {
    if (!line) return 0;
    const OcrSubstitution t = ocrSubstitutionTable();
    int changed = 0;
    for (int e = 0; e < t.positionCount; ++e) {
        // Positions count from 1, so a configured 0 becomes -1 and is skipped.
        int p = nthNonBlank(line, t.positions[e].position - 1);
        if (p < 0) continue;
        char c = line[p];
        for (int k = 0; k < t.changeCount; ++k) {
            const OcrSubstitution::Change& pair = t.changes[k];
            // A pair that would end the line or forge a field separator changes nothing.
            char to = t.positions[e].type == 'N' ? pair.digit : pair.letter;
            if (to == '\0' || to == 0x17) continue;
            if (t.positions[e].type == 'N') {
                // With the pair O and 0, an 'N' position turns both 'o' and 'O' into '0'; other
                // positions turn '0' into 'O'.
                if (std::toupper(static_cast<unsigned char>(c)) != static_cast<unsigned char>(pair.letter))
                    continue;
                line[p] = pair.digit;
            } else {
                if (c != pair.digit) continue;
                line[p] = pair.letter;
            }
            changed |= line[p] != c;
            // The first matching pair wins, so a later pair cannot convert the character again.
            break;
        }
    }
    return changed;
}
