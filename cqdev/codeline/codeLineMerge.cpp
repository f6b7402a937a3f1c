#include "codeLineMerge.h"

const char* getOcrResult() { return ""; }

int OCR_Sfronda(char*, int) { return -1; }

int mergeCodelines(uint32_t, const char*, const char*, char* line, int, int) {
    line[kCodeLineSize - 1] = '\0';
    return 1;
}

bool substitutionApplies(int) { return false; }

bool applySubstitutions(char*, size_t) { return false; }

int readOcrSubstitution(const plat::ini::File&) { return 0; }
