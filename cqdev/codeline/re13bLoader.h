// The outside E13B re-decoder, loaded by name when read mode 3072 asks for it.
#pragma once
#include <cstdint>
#include <string>

using ReInitFn = int (*)(int, int);
using ReDecodeFn = int (*)(const char* text, const int32_t* positions, int count, int resolution,
                           const uint8_t* pixels, int reserved, int bitsPerPixel, int width, int height,
                           int dpi, char* result, char* auxiliary, char* ocr);

// 1 when already loaded; -1 not found; -2 without ReInit (released again); else the result of ReInit(0, 13).
int loadRE13BLibrary();
// What cqReadMode asks: true unless the load result is negative.
bool loadRE13B();
void freeRE13B();

constexpr int kRe13bTextSize = 256;
constexpr int kRe13bMaxPositions = 128;

// Calls ReDecode with the text (n characters, reversed in place into reading order the way the
// re-decoder wants it) and the positions (n, reversed, widened to 32 bits); n is limited to 128 and to the
// text's length. result, auxiliary and ocr hold kRe13bTextSize bytes and are always terminated. The
// re-decoder's result, or 0 without calling when it is not loaded (result then stays as it was).
int callReDecode(char* text, const uint16_t* positions, int n, int resolution, const uint8_t* pixels,
                 int width, int height, char* result, char* auxiliary, char* ocr);

// Test seam: the module name to load in place of "RE13B" (empty restores it); frees a loaded library.
void setRe13bModuleForTest(const std::string& name);
