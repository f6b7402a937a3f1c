/*
 * Turns read-mode bits into an engine font code, by exact table match first, else by packing two
 * fonts together.
 */
#include "ocrFont.h"
#include "codeLineText.h"

namespace {

struct FontEntry {
    int mode;
    int font;
};
constexpr FontEntry kFonts[] = {
    {0, 0},     {0x2, 2},   {0x4, 3},    {0x6, 6},    {0x10, 8},      {0x20, 7},      {0x40, 9},
    {0x200, 4}, {0x400, 5}, {0x600, 14}, {0x800, 13}, {0xA00, 0x503}, {0x10000, 256},
};

} // namespace

int ocrFontFromReadMode(int readMode) {
    const int m = readMode & ~kMicrBits;
    for (const FontEntry& e : kFonts)
        if (e.mode == m) return e.font;
    // Mask 0x402 gives a = 2 and b = 5, hence 0x50002.
    const int a = (m & 0x4) ? 3 : (m & 0x2) ? 2 : 0;
    const int b = (m & 0x400) ? 5 : 0;
    return a == 0 ? b : a | (b * 0x10000);
}
