// Stand-in of the outside E13B re-decoder: reads the band with the shared glyph set and fills each reject
// of the scanner's line from that reading when both have the same length; logs every call.
#include "re13b.h"
#include "glyphSet.h"
#include "textOut.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Destroyed when the library is unloaded.
std::string& log() {
    static std::string s;
    return s;
}

} // namespace

using glyphset::copyOut;

#ifndef RE13B_WITHOUT_INIT
int ReInit(int a, int b) {
    log() += "ReInit " + std::to_string(a) + " " + std::to_string(b) + "\n";
    return 1;
}
#endif

int ReDecode(const char* text, const int32_t* positions, int count, int resolution, const uint8_t* pixels,
             int reserved, int bitsPerPixel, int width, int height, int dpi, char* result, char* auxiliary,
             char* ocr) {
    std::string micr = text ? std::string(text, strnlen(text, 255)) : "";
    std::string read;
    if (pixels && width > 0 && height > 0 && bitsPerPixel == 8)
        glyphset::readGlyphs({pixels, width, height, 1}, {0, 0, width, height}, read);
    std::string merged = micr;
    if (read.size() == merged.size())
        for (size_t i = 0; i < merged.size(); ++i)
            if (merged[i] == '?') merged[i] = read[i];
    std::string pos;
    for (int i = 0; i < count && positions; ++i)
        pos += (i ? "," : "") + std::to_string(positions[i]);
    char line[160];
    snprintf(line, sizeof line, "ReDecode n=%d res=%d reserved=%d bpp=%d w=%d h=%d dpi=%d text=", count,
             resolution, reserved, bitsPerPixel, width, height, dpi);
    log() += line + micr + " pos=" + pos + " ocr=" + read + "\n";
    copyOut(merged, result, 256);
    copyOut("n=" + std::to_string(count), auxiliary, 256);
    copyOut(read, ocr, 256);
    return 1;
}

int RETestLog(char* out, int size) {
    return copyOut(log(), out, size);
}

void RETestReset(void) {
    log().clear();
}
