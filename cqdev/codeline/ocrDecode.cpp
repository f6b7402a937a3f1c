/*
 * Feeds images to the loaded OCR engine. Each decoder takes the engine mutex, fetches the entry
 * points, sets the resolution, finds the zone that holds the code line, clips it to the image,
 * decodes it and stores the result before letting the mutex go, so results of two threads cannot
 * mix. The window decoder works on the caller's pixels in place, while the grey and colour
 * decoders first cut a band into a buffer of their own.
 */
#include "ocrDecode.h"
#include "allocator.h"
#include "codeLineText.h"
#include "codelineZone.h"
#include "debugDumps.h"
#include "ocrEngine.h"
#include "ocrFont.h"
#include "ocrResult.h"
#include "settingsFile.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// The input of the last window decode, for dumpOcrInput. It is a bare pointer without ownership:
// the pixels must stay alive until forgetOcrInput is called or another window takes their place.
struct LastInput {
    const uint8_t* pixels = nullptr;
    size_t size = 0;
};
LastInput lastInput;

ZoneSearch zoneSearch() {
    ZoneSearch s;
    s.rightMargin = engineSettings().offsetDX;
    s.leftMargin = engineSettings().offsetSX;
    return s;
}

// The engine's text, always terminated within its buffer.
int decode(const OcrEngineEntries& e, int font, const CodelineZone& z, int rowLength, int imageHeight,
           int bpp, const uint8_t* pixels, char* text) {
    // Leaves an empty string if the engine writes nothing.
    text[0] = '\0';
    int code = e.decodeMem(font, z.x, z.y, z.width, z.height, rowLength, imageHeight, bpp, pixels, text,
                           kOcrEngineTextSize, 0);
    text[kOcrEngineTextSize - 1] = '\0';
    return code;
}

} // namespace

int ocrDecodeWindow(int readMode, const uint8_t* pixels, int width, int height, int traceBits) {
    std::lock_guard lock(ocrEngineMutex());
    const OcrEngineEntries e = ocrEngineEntries();
    if (!e.init || !e.decodeMem || !pixels || width <= 0 || height <= 0) return -1;
    setWindowDebugFlag(traceBits);
    lastInput = {pixels, size_t(width) * size_t(height)};
    clearOcrResult();
    if (e.setParameter) e.setParameter(1, 200);
    CodelineZone zone{1, width, 1, height};
    findCodelineZone(pixels, width, height, width, zone, zoneSearch());
    zone = clipZone(zone, width, height);
    char text[kOcrEngineTextSize];
    int code = decode(e, ocrFontFromReadMode(readMode), zone, width, height, 8, pixels, text);
    storeOcrResult(code, text);
    return code;
}

// Besides the engine's own codes, the result is -1 without an initialised engine or usable input,
// -2 without the decode entry and -3 without memory. These early returns leave the text empty and
// the stored result as it was.
int ocrDecodeGrey(int readMode, const uint8_t* pixels, int height, char* text, int width, int rows256,
                  int bandRows, int resolution) {
    if (text) text[0] = '\0';
    std::lock_guard lock(ocrEngineMutex());
    const OcrEngineEntries e = ocrEngineEntries();
    if (!e.init) return -1;
    if (!e.decodeMem) return -2;
    if (!pixels || !text || width <= 0 || height <= 0) return -1;
    if (e.setParameter) e.setParameter(1, resolution);
    const int font = ocrFontFromReadMode(readMode);
    // A band never reaches beyond the image it is cut from.
    const int rows = std::clamp(font == kAlternativeZoneFont ? rows256 : bandRows, 0, height);
    if (rows == 0) return -1;
    auto* band = static_cast<uint8_t*>(Lmalloc(size_t(width) * size_t(rows)));
    if (!band) return -3;
    // Copies the first rows of the image in reverse order, which turns the lower strip of a
    // bottom-up image upright. With 3 rows, the source order is 2, 1, 0.
    for (int r = 0; r < rows; ++r)
        memcpy(band + size_t(r) * size_t(width), pixels + size_t(rows - 1 - r) * size_t(width),
               size_t(width));
    // The alternative zone font takes the full width of the band; the other fonts have their zone
    // searched for.
    CodelineZone zone{0, 0, 0, rows};
    if (font == kAlternativeZoneFont)
        zone.width = width;
    else
        findCodelineZone(band, width, rows, width, zone, zoneSearch());
    zone = clipZone(zone, width, rows);
    int code = decode(e, font, zone, width, rows, 8, band, text);
    storeOcrResult(code, text);
    Lfree(band);
    return code;
}

int ocrDecodeColor(int readMode, const uint8_t* pixels, int height, char* text, int width, int bandRows,
                   int resolution, int packed) {
    if (text) text[0] = '\0';
    std::lock_guard lock(ocrEngineMutex());
    const OcrEngineEntries e = ocrEngineEntries();
    if (!e.init) return -1;
    if (!e.decodeMem) return -2;
    if (!pixels || !text || width <= 0 || height <= 0) return -1;
    const size_t sourceStride = packed ? 3 * size_t(width) : (3 * size_t(width) + 3) / 4 * 4;
    // Widens the row to a pixel count whose bytes divide by 4. Width 101 gives d = 104 and a
    // stride of 312, while the source row has 303 or 304 bytes. At most 3 pixels are added, so the
    // width + 4 in bandSize is enough.
    int d = width;
    while ((3 * d) % 4 != 0)
        ++d;
    const int rows = std::clamp(bandRows, 0, height);
    if (rows == 0) return -1;
    const size_t stride = 3 * size_t(d);
    const size_t bandSize = size_t(width + 4) * size_t(rows) * 3;
    auto* band = static_cast<uint8_t*>(Lmalloc(bandSize));
    if (!band) return -3;
    // Clears the columns added on the right, which the row copy leaves untouched.
    memset(band, 0, bandSize);
    for (int r = 0; r < rows; ++r)
        memcpy(band + size_t(r) * stride, pixels + size_t(rows - 1 - r) * sourceStride, 3 * size_t(width));
    if (e.setParameter) {
        e.setParameter(2, 2);
        e.setParameter(1, resolution);
    }
    CodelineZone zone{0, 0, 0, rows};
    findCodelineZoneRgb(band, width, rows, int(stride), zone, zoneSearch());
    // Clips to d, not width, because d is the row length the engine is given.
    zone = clipZone(zone, d, rows);
    int code = decode(e, ocrFontFromReadMode(readMode), zone, d, rows, 24, band, text);
    storeOcrResult(code, nullptr);
    Lfree(band);
    return code;
}

// Returns false when no window input is remembered; the grey and colour decoders do not record
// theirs.
bool dumpOcrInput(const std::string& name) {
    LastInput input;
    {
        std::lock_guard lock(ocrEngineMutex());
        input = lastInput;
    }
    if (!input.pixels || input.size == 0) return false;
    return writeDump(name, input.pixels, input.size);
}

// Call it before the pixels of the last window are freed.
void forgetOcrInput() {
    std::lock_guard lock(ocrEngineMutex());
    lastInput = {};
}
