// Code-line cleaning, substitution and the merge of the scanner's and the PC's readings.
#pragma once
#include <cstddef>
#include <cstdint>

#include "plat/ini.h"

constexpr size_t kCodeLineSize = 256;
constexpr char codeLineSeparator = 0x17;

// The latest optical decode: its text, empty when there is none.
const char* getOcrResult();
// Trims an optical line; the new length, or a negative value when nothing was trimmed.
int OCR_Sfronda(char* line, int mixed);
// Merges into line (kCodeLineSize bytes) the readings that the read modes ask for.
int mergeCodelines(uint32_t document, const char* optical, const char* pcCmc7, char* line, int defaultReadMode,
                   int readMode);
// The read mode shares a bit with the substitution font; applySubstitutions reports a change.
bool substitutionApplies(int defaultReadMode);
bool applySubstitutions(char* line, size_t size);

// Reads the character substitution table of [OCR]; the font number when it is enabled, else 0.
int readOcrSubstitution(const plat::ini::File& ini);
