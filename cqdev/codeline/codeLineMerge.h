// The merge of a software-read field with the MICR field into the one code line handed to the
// application: optical field, separator 0x17, MICR field.
#pragma once
#include <cstddef>
#include <cstdint>

#include "ocrSubstitution.h"

constexpr size_t kMergeWorkSize = 512;

// Writes first or second into out (size bytes): second only when it is clean (longer than MINCHARS, no
// '?') and first is not (longer than 1, no '?'); 1.
int chooseCodeline(uint32_t document, char* out, size_t size, const char* first, const char* second);
int pickCodeline(uint32_t document, const char* second, const char* first, char* out, size_t size);
// Writes the separator at position (1 or more) or at 0 for -1; where the MICR field begins (0 for any
// other position, nothing written). The buffer holds size bytes.
int putFieldSeparator(int position, char* buffer, size_t size);
// Index of the first c, 0 when absent.
int findChar(const char* text, char c);
// With MICR bits the part of line before its first separator, else the whole line.
void copyFirstField(const char* line, char* out, size_t size, int readMode);
// With optical bits and a separator at index 1 or more the part after it, else the whole line.
void copyAfterSeparator(const char* line, char* out, size_t size, int readMode);

// Builds the merged line in a work buffer of kMergeWorkSize bytes from the software (optical) text and
// the MICR text as the merge mode MODE says, and copies it over line (lineSize bytes); 1. readMode is the
// application's read mode, deviceReadMode the one sent to the scanner.
int mergeCodelines(uint32_t document, const char* software, const char* micr, char* line, size_t lineSize,
                   int readMode, int deviceReadMode);
