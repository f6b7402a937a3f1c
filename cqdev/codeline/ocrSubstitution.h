// Position-based character substitution of [OCR]: digits and letters that an optical reader confuses.
#pragma once
#include "plat/ini.h"

constexpr int kSubstitutionEntries = 50;

struct OcrSubstitution {
    struct Position {
        char type;    // 'N' numeric position, anything else a character position
        int position; // counts non-blank characters from 1; 0 never matches
    };
    struct Change {
        char letter;
        char digit;
    };
    int enabled = 0;
    int font = 0;
    int positionCount = 0;
    Position positions[kSubstitutionEntries] = {};
    int changeCount = 0;
    Change changes[kSubstitutionEntries] = {};
};

// Fills the table from [OCR] (both lists cleared first); FONT when ENABLED is 1 and FONT is 1 or more,
// else 0. The result is kept as the substitution font mask.
int readOcrSubstitutions(const plat::ini::File& ini);
// The name the library's initialisation calls.
inline int readOcrSubstitution(const plat::ini::File& ini) {
    return readOcrSubstitutions(ini);
}
int substitutionFontMask();
OcrSubstitution ocrSubstitutionTable();
// True when the read mode shares a bit with the substitution font mask.
bool substitutionApplies(int defaultReadMode);

// Index of the n-th non-blank character (n from 0); -1 when there is none or n is negative.
int nthNonBlank(const char* text, int n);
// Applies the table to the line in place; 1 when a character changed, else 0.
int applyOcrSubstitutions(char* line);
