// Binding of the outside glyph-decoding library, loaded at run time by name.
#pragma once
#include <cstdint>
#include <string>

using DEInitFn = int (*)(int);
using DEConfigFn = int (*)(int);
using DESetParameterFn = int (*)(int id, int value);
using DEDecodeMemFn = int (*)(int font, int x, int y, int width, int height, int rowLength, int imageHeight,
                              int bitsPerPixel, const uint8_t* pixels, char* text, int textSize, int flags);
using DEDecodeFileFn = int (*)(int font, const char* path, char* text, int textSize);
using DEGetVersionFn = int (*)(char* text, int size);
using DETraceWriteFn = int (*)(const char* text);

struct OcrEngineEntries {
    DEInitFn init = nullptr;
    DEConfigFn config = nullptr;
    DEDecodeMemFn decodeMem = nullptr;
    DEDecodeFileFn decodeFile = nullptr;
    DEGetVersionFn version = nullptr;
    DETraceWriteFn traceWrite = nullptr;
    DESetParameterFn setParameter = nullptr;
};

// Loads the library when it is not loaded and binds its entries: 0, or -1 ("Cannot load glyphdec.dll")
// when it cannot be loaded or lacks DEInit. Clears the last OCR result.
int loadOcrEngineModule();
// What initialisation calls: the load, then DEInit(1) and DEConfig(0); true when the software is present.
bool loadOcrEngine();
bool ocrEngineLoaded();
void freeOcrEngine();
// DESetParameter(13, fourth) and (14, first) when the software is present; 1.
int ocrEngineSetup(int first, int second, int third, int fourth);
// The bound entries; callers hold ocrEngineMutex() over every call sequence.
OcrEngineEntries ocrEngineEntries();

// Test seam: the module name to load in place of "glyphdec" (empty restores it); frees a loaded library.
void setOcrEngineModuleForTest(const std::string& name);
