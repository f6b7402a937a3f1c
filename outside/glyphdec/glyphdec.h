// The entry points of the outside glyph-decoding library as the device library calls them.
#pragma once
#include <stdint.h>

#define GLYPHDEC_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

GLYPHDEC_EXPORT int DEInit(int mode);
GLYPHDEC_EXPORT int DEConfig(int config);
GLYPHDEC_EXPORT int DESetParameter(int id, int value);
// Decodes the code line inside the zone of an image of rows top to bottom; text (size bytes) receives the
// line with '?' for an unreadable character. 1 read, 0 read with rejects, -1 nothing found, -2 bad image.
GLYPHDEC_EXPORT int DEDecodeMem(int font, int x, int y, int width, int height, int rowLength, int imageHeight,
                                int bitsPerPixel, const uint8_t* pixels, char* text, int size, int flags);
GLYPHDEC_EXPORT int DEDecodeFile(int font, const char* path, char* text, int size);
GLYPHDEC_EXPORT int DEGetVersion(char* text, int size);
GLYPHDEC_EXPORT int DETraceWrite(const char* text);

// For tests: the calls received since the last reset, one line each; the calls whose decode came from
// another thread than the parameter settings before it.
GLYPHDEC_EXPORT int GDTestLog(char* out, int size);
GLYPHDEC_EXPORT void GDTestReset(void);
GLYPHDEC_EXPORT int GDTestInterleaved(void);

#ifdef __cplusplus
}
#endif
