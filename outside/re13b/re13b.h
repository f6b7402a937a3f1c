// The entry points of the outside E13B re-decoder as the device library calls them.
#pragma once
#include <stdint.h>

#define RE13B_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

RE13B_EXPORT int ReInit(int a, int b);
// text: the scanner's line in reading order (count characters); positions: count character positions in
// reading order; pixels: the band, rows top to bottom. result, auxiliary and ocr hold 256 bytes each.
RE13B_EXPORT int ReDecode(const char* text, const int32_t* positions, int count, int resolution,
                          const uint8_t* pixels, int reserved, int bitsPerPixel, int width, int height,
                          int dpi, char* result, char* auxiliary, char* ocr);

RE13B_EXPORT int RETestLog(char* out, int size);
RE13B_EXPORT void RETestReset(void);

#ifdef __cplusplus
}
#endif
