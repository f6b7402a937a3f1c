// The result of the latest optical decode, and the one mutex under which every call sequence into the
// outside recognition libraries and every access to that result runs.
#pragma once
#include <cstddef>
#include <cstdint>

#include "plat/sync.h"

constexpr int kNoOcrResult = -99;
constexpr size_t kOcrTextSize = 260; // up to 255 characters are kept

// Recursive; taken by the OCR engine binding, the E13B re-decoder and the accessors below.
plat::Mutex& ocrEngineMutex();

// Code -99 with an empty text: no result.
void clearOcrResult();
void clearOcrResultText();
void storeOcrResult(int code, const char* text);
// Copies the text into out (size bytes); 1 when the code is 0 or more, else 0.
int getOcrResult(char* out, size_t size);
// Stores the text with code 1; 1.
int setOcrResult(const char* text);
int ocrResultCode();

// The trace bits given to the last OCR of the scanner's window; bit 0x2 writes the merge's choice lines.
int windowDebugFlag();
void setWindowDebugFlag(int bits);
