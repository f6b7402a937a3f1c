// Shared facts of the code-line texts: the field separator, the read-mode masks and small text helpers.
#pragma once
#include <cstddef>

constexpr char codeLineSeparator = 0x17;
constexpr size_t kCodeLineSize = 256;
constexpr int kMicrBits = 0x109;
constexpr int kOpticalBits = 0x10EF6;     // the application's read mode
constexpr int kDeviceOpticalBits = 0xEF6; // the read mode sent to the scanner
constexpr int kAlternativeZoneBit = 0x10000;

// The reject character for code lines: the one of cqRejectCharacter, or '?' when that one would end
// the text or forge a field separator.
char codeLineReject();

// Copies text into out (size bytes) with the end; false when it had to be cut.
bool copyBounded(char* out, size_t size, const char* text);
// The text with blanks as '_', '?' as 'X' and other non-digits as '-', at most limit characters: safe in
// a file name.
void fileNameText(const char* text, char* out, size_t size, size_t limit = 40);
