/*
 * Decodes an E13B line again on the host from image pixels, helped by the line and character
 * positions in the history, which must be stored beforehand. On the window path
 * storeCodelineWindow fetches and stores the image, and decodeE13BRFromPc takes it later. On the
 * front path DecodeCQSRE13B and its colour variant build a grey band from the image data and pass
 * it to frontRedecode. Both paths crop the band, run redecode, which also updates the history, and
 * can leave dump files.
 */
#include "e13bRedecode.h"
#include "allocator.h"
#include "codeLineHistory.h"
#include "codeLineText.h"
#include "debugDumps.h"
#include "frontImageOcr.h"
#include "imageWindows.h"
#include "ocrBandCrop.h"
#include "ocrResult.h"
#include "re13bLoader.h"
#include "settingsFile.h"
#include "traceLog.h"
#include "utilities.h"
#include "windowImageStore.h"
#include "windowTransfer.h"

#include "cqheap.h"
#include "cqsettings.h"
#include "cqutil.h"
#include "plat/clock.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// micr has the size of a history line because redecode reverses a whole one into it; the other
// three have the re-decoder's text size.
struct Texts {
    char result[kRe13bTextSize] = {};
    char auxiliary[kRe13bTextSize] = {};
    char ocr[kRe13bTextSize] = {};
    char micr[kHistoryLineSize] = {};
};

// The band cropped for the re-decoder; the band itself when the crop keeps nothing.
uint8_t* cropped(const uint8_t* band, int& width, int rows) {
    const EngineSettings& es = engineSettings();
    uint8_t* out = cropOcrBand(band, width, rows, es.offsetSX, es.offsetDX, es.e13bThreshold);
    if (out) return out;
    // The fallback is a copy, because callers free the band and the result separately. Null
    // therefore means that memory ran out.
    out = static_cast<uint8_t*>(Lmalloc(size_t(width) * size_t(rows)));
    if (out) memcpy(out, band, size_t(width) * size_t(rows));
    return out;
}

// At most dumpRows rows are written, but the name carries dumpRows itself: a band of 80 rows
// dumped with 96 is still named 096.
void dumpBand(int number, const uint8_t* band, int width, int rows, int dumpRows) {
    if (!traceOn(0x400)) return;
    writeDump(dumpName("ocr%04d_%04d_%03d.raw", number, width, dumpRows), band,
              size_t(width) * size_t(std::min(rows, dumpRows)));
}

// Re-decodes the document's line from the band (rows top to bottom) into texts.result, which starts out as
// start; the history entry ends in reading order, limited to its last n characters.
void redecode(uint32_t document, const uint8_t* band, int width, int rows, const char* start, Texts& t) {
    char line[kHistoryLineSize];
    // If the slot belongs to another document, the line is empty and the positions are zero, and
    // decoding goes ahead with those.
    historyLine(document, line, sizeof line);
    E13BCharPositions positions;
    historyPositions(document, positions);
    strReverse(line, t.micr);
    copyBounded(t.result, sizeof t.result, start);
    callReDecode(t.micr, positions.positions(), positions.count(), positions.resolution(), band, width, rows,
                 t.result, t.auxiliary, t.ocr);
    // The history is not locked during the decoding, so a newer document may have taken the slot;
    // the call then changes nothing.
    historyReplaceLine(document, t.micr);
}

void positionsFile(int number, uint32_t document, const Texts& t) {
    if (!traceOn(0x400)) return;
    E13BCharPositions p;
    historyPositions(document, p);
    std::string s;
    char line[64];
    snprintf(line, sizeof line, "Resolution: %d\n", p.resolution());
    s += line;
    snprintf(line, sizeof line, "LenPosChar: %d\n", p.count());
    s += line;
    // The count comes from the scanner, and the limit keeps the loop within the 128 position words
    // even if it says 200.
    for (int i = 0; i < std::min<int>(p.count(), kE13BMaxPositions); ++i) {
        snprintf(line, sizeof line, "Val %03d: %d\n", i, p.positions()[i]);
        s += line;
    }
    s += std::string("MicrCodeline     :") + t.micr + "\n";
    s += std::string("OcrCodeline      :") + t.ocr + "\n";
    s += std::string("AuxiliaryCodeline:") + t.auxiliary + "\n";
    s += std::string("ResultCodeline   :") + t.result + "\n";
    writeDump(dumpName("micrpos%04d.txt", number), s.data(), s.size());
}

} // namespace

int storeCodelineWindow(int lengthMM, int& parameter) {
    // Cleared before any return, so a disabled or failed window does not leave an earlier text
    // behind.
    clearOcrResultText();
    ImageWindow w;
    if (!imageWindowSnapshot(4, w) || w.enable != 1) return 0;
    const int width = mmtopix(lengthMM, 200);
    if (!windowReadable(w, width)) {
        logPrintf("E\tstoreCodelineWindow(): window 4 of %d x %u is not read", width, w.HEIGHTROW);
        return 1;
    }
    uint8_t* image = nullptr;
    if (fetchWindowImage(4, w, 2u * uint32_t(RSet.InHeightFrontRed), width, parameter, &image) != 1) return 1;
    storeWindowImage(image, width, int(w.HEIGHTROW), width, 256, false);
    freeCounted(image);
    // The return value is 1 for the failures above as well; this line is reached only once the
    // image is stored.
    parameter = 3;
    return 1;
}

int decodeE13BRFromPc(char* line, size_t size, uint32_t document) {
    int width = 0, height = 0, rowLength = 0, palette = 0;
    uint8_t* image = takeWindowImage(width, height, rowLength, palette);
    if (!image) return 0;
    // Row 0 is already in place, and each later row moves towards the front: with width 101 and
    // row length 104, row 1 goes from byte 104 to 101. Working upwards keeps rows not yet moved
    // intact, and memmove allows for the overlap.
    if (rowLength != width) {
        // Rows are handed on packed.
        for (int r = 1; r < height; ++r)
            memmove(image + size_t(r) * size_t(width), image + size_t(r) * size_t(rowLength), size_t(width));
    }
    uint8_t* band = cropped(image, width, height);
    Lfree(image);
    // 0 is kept for having no stored image, so running out of memory also returns 1, with line
    // unchanged.
    if (!band) return 1;
    // Read once, so that the band and position files carry the same number even if another thread
    // advances the counter.
    const int number = ocrCounter();
    dumpBand(number, band, width, height, 96);
    logTrace(0x5, "Start decode E13B-R from pc...");
    const uint64_t t0 = plat::nowMs();
    Texts t;
    redecode(document, band, width, height, line, t);
    if (line && size) copyBounded(line, size, t.result);
    logTrace(0x5, "RE13B-Data in %d ms ==> [%s]", int(plat::nowMs() - t0), t.result);
    logTrace(0x5, "End ocr from pc");
    positionsFile(number, document, t);
    logTrace(0x800, "MICCodeline:%s", t.micr);
    logTrace(0x800, "OCRCodeline:%s", t.ocr);
    logTrace(0x800, "RECCodeline:%s", t.result);
    Lfree(band);
    return 1;
}

namespace {

// Takes over the band and frees it on each path. result is both the start text and the output;
// both callers have emptied it, so decoding starts from an empty text. Returns the length of the
// text as it fits result, or -1 when no crop could be allocated.
int frontRedecode(ImageDescriptor* d, uint8_t* band, int width, int rows, char* result, size_t size,
                  uint32_t document) {
    uint8_t* crop = cropped(band, width, rows);
    Lfree(band);
    if (!crop) return -1;
    dumpBand(int(document), crop, width, rows, rows);
    const uint64_t t0 = plat::nowMs();
    Texts t;
    redecode(document, crop, width, rows, result, t);
    copyBounded(result, size, t.result);
    positionsFile(int(document), document, t);
    logTrace(0x5, "RE13B-Data in %d ms ==> [%s]", int(plat::nowMs() - t0), result);
    logTrace(0x5, "End DecodeCQSRE13B from pc");
    Lfree(crop);
    setDocumentCodeLine(d, result);
    return int(strlen(result));
}

} // namespace

int DecodeCQSRE13B(ImageDescriptor* d, int bandRows, char* result, size_t size, uint32_t document) {
    if (!result || size == 0) return -1;
    // Emptied before the checks, so a return of -1 leaves a valid empty text.
    result[0] = '\0';
    // The product is taken in 64 bits so that large dimensions cannot wrap and slip past the size
    // check.
    if (!d || !d->Data || d->Width == 0 || d->Height == 0 ||
        uint64_t(d->Size) < uint64_t(d->Width) * d->Height)
        return -1;
    logTrace(0x5, "Start DecodeCQSRE13B from pc...");
    const int width = d->Width;
    const int rows = std::clamp(bandRows, 0, int(d->Height));
    if (rows == 0) return -1;
    auto* band = static_cast<uint8_t*>(Lmalloc(size_t(width) * size_t(rows)));
    if (!band) return -1;
    // Turns the first rows of the data upside down: with 3 rows, band row 0 is data row 2 and band
    // row 2 is data row 0.
    for (int r = 0; r < rows; ++r)
        memcpy(band + size_t(r) * size_t(width), d->Data + size_t(rows - 1 - r) * size_t(width),
               size_t(width));
    return frontRedecode(d, band, width, rows, result, size, document);
}

int DecodeCQSRE13BColor(ImageDescriptor* d, int bandRows, char* result, size_t size, int packed,
                        uint32_t document) {
    if (!result || size == 0) return -1;
    result[0] = '\0';
    if (!d || !d->Data || d->Width == 0 || d->Height == 0) return -1;
    const int width = d->Width;
    // For width 101 a packed row takes 303 bytes and a padded one 304.
    const size_t stride = packed ? 3 * size_t(width) : (3 * size_t(width) + 3) / 4 * 4;
    if (uint64_t(d->Size) < uint64_t(stride) * d->Height) return -1;
    logTrace(0x5, "Start DecodeCQSRE13B from pc...");
    // Widens the band until three bytes per pixel fill whole groups of 4, so width 101 becomes
    // 104.
    int row = width;
    while ((3 * row) % 4 != 0)
        ++row;
    const int rows = std::clamp(bandRows, 0, int(d->Height));
    if (rows == 0) return -1;
    auto* band = static_cast<uint8_t*>(Lmalloc(size_t(row) * size_t(rows)));
    if (!band) return -1;
    // The columns added by the widening stay white, as the loop below fills only the image's own
    // width.
    memset(band, 255, size_t(row) * size_t(rows));
    for (int r = 0; r < rows; ++r) {
        const uint8_t* src = d->Data + size_t(rows - 1 - r) * stride;
        uint8_t* dst = band + size_t(r) * size_t(row);
        for (int x = 0; x < width; ++x)
            dst[x] = uint8_t((src[3 * x] + src[3 * x + 1] + src[3 * x + 2]) / 3);
    }
    // The widened row is passed as the band's width, since that is how far apart its rows lie.
    return frontRedecode(d, band, row, rows, result, size, document);
}
