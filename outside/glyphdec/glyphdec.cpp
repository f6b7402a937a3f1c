// Stand-in of the outside glyph-decoding library: reads code lines drawn with the shared glyph set and
// keeps a log of every call. Like the engine it stands in for, it keeps state between the parameter
// settings and the decode and takes no lock: callers serialise their call sequences.
#include "glyphdec.h"
#include "glyphSet.h"
#include "textOut.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

struct Engine {
    std::string log;
    int resolution = 0;
    int colourMode = 0;
    std::thread::id parameterThread;
    int interleaved = 0;
};

// Destroyed when the library is unloaded.
Engine& engine() {
    static Engine e;
    return e;
}

void note(const std::string& line) {
    engine().log += line + "\n";
}

} // namespace

using glyphset::copyOut;

#ifndef GLYPHDEC_WITHOUT_INIT
int DEInit(int mode) {
    note("DEInit " + std::to_string(mode));
    return 1;
}
#endif

int DEConfig(int config) {
    note("DEConfig " + std::to_string(config));
    return 1;
}

int DESetParameter(int id, int value) {
    Engine& e = engine();
    if (id == 1) e.resolution = value;
    if (id == 2) e.colourMode = value;
    e.parameterThread = std::this_thread::get_id();
    note("DESetParameter " + std::to_string(id) + " " + std::to_string(value));
    return 1;
}

#ifndef GLYPHDEC_WITHOUT_DECODE
int DEDecodeMem(int font, int x, int y, int width, int height, int rowLength, int imageHeight,
                int bitsPerPixel, const uint8_t* pixels, char* text, int size, int flags) {
    Engine& e = engine();
    if (e.parameterThread != std::this_thread::get_id()) ++e.interleaved;
    std::string read;
    int code = -2;
    if (pixels && rowLength > 0 && imageHeight > 0 && (bitsPerPixel == 8 || bitsPerPixel == 24)) {
        glyphset::ImageView image{pixels, rowLength, imageHeight, bitsPerPixel / 8};
        code = glyphset::readGlyphs(image, {x, y, width, height}, read);
    }
    copyOut(read, text, size);
    char line[200];
    snprintf(line, sizeof line,
             "DEDecodeMem font=%d zone=%d,%d,%d,%d row=%d height=%d bpp=%d res=%d flags=%d code=%d ", font, x,
             y, width, height, rowLength, imageHeight, bitsPerPixel, e.resolution, flags, code);
    note(line + read);
    return code;
}
#endif

int DEDecodeFile(int, const char*, char* text, int size) {
    copyOut("", text, size);
    return -1;
}

int DEGetVersion(char* text, int size) {
    return copyOut("glyphdec stand-in 1.0", text, size);
}

int DETraceWrite(const char*) {
    return 1;
}

int GDTestLog(char* out, int size) {
    return copyOut(engine().log, out, size);
}

void GDTestReset(void) {
    Engine& e = engine();
    e.log.clear();
    e.interleaved = 0;
    e.parameterThread = {};
}

int GDTestInterleaved(void) {
    return engine().interleaved;
}
