// Decodes of image bands by the OCR engine. Each runs its whole engine call sequence (parameters, decode,
// result storage) under the OCR engine mutex.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kOcrEngineTextSize = 256;

// The scanner's OCR window: 8-bit pixels, rows top to bottom. The engine's code; -1 without the software.
int ocrDecodeWindow(int readMode, const uint8_t* pixels, int width, int height, int traceBits);
// A band of bandRows (rows256 for font code 256) bottom-up rows of an 8-bit image of height rows, turned
// top to bottom for the engine. text: kOcrEngineTextSize bytes. The engine's code; -1 without the software,
// -2 without its decode entry, -3 without memory.
int ocrDecodeGrey(int readMode, const uint8_t* pixels, int height, char* text, int width, int rows256,
                  int bandRows, int resolution);
// The same on 3-byte pixels; packed rows are 3 x width bytes, else rounded up to a multiple of 4.
int ocrDecodeColor(int readMode, const uint8_t* pixels, int height, char* text, int width, int bandRows,
                   int resolution, int packed);
// Writes the image last given to ocrDecodeWindow (width x height bytes) to the dump of that name.
bool dumpOcrInput(const std::string& name);
// Forgets that image before its owner frees it.
void forgetOcrInput();
