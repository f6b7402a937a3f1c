/*
 * Reads image windows from the scanner into heap buffers and hands each finished image to its
 * window entry. fetchWindowImage chooses between the single-plane read, which needs a window
 * request beforehand, and the colour read, which issues one request per plane. Both reads check
 * the window, receive into temporary buffers, fill the result with white and then turn or
 * interleave the pixels into it. Only a finished image reaches imageWindowSetImage, and the
 * temporary buffers are freed on success and failure alike.
 */
#include "windowTransfer.h"
#include "allocator.h"
#include "deviceCommands.h"
#include "imageWindows.h"
#include "linkState.h"
#include "settingsFile.h"
#include "sideGeometry.h"
#include "traceLog.h"
#include "transferBlocks.h"
#include "transposeKernel.h"

#include <cstring>

namespace {

// Widening before the multiplication keeps large dimensions from overflowing int. 4096 x 4096 is
// exactly the limit and passes; one more line is refused. The limit also keeps the doubled image
// size within the 32 bits of byteSize.
bool windowSizeOk(int lines, int pixels) {
    return lines > 0 && pixels > 0 && int64_t(lines) * pixels <= kMaxWindowPixels;
}

// The window's lines in blocks of whole window lines; 1, or -1 with the blocks read before the failure.
int readWindowLines(uint8_t* dest, uint64_t bytes, int pixels, int& blocks) {
    uint32_t block = uint32_t(transferBlockFor(RSet.TransferBlock, pixels));
    return readBlocks(dest, bytes, block, PendingRequests::None, blocks,
                      [](uint8_t*, uint32_t) { return true; });
}

} // namespace

int requestImageWindow(const ImageWindow& w, uint32_t address, int flag) {
    return requestWindow(address, flag, 0, uint16_t(w.BOTTOMROW), uint16_t(w.HEIGHTROW), uint16_t(w.STARTCOLUMN));
}

int fetchWindowImage(int index, const ImageWindow& w, uint32_t address, int lines, int parameter,
                     uint8_t** image) {
    *image = nullptr;
    uint32_t size = 0;
    int r;
    if (RSet.ImageMode == 1) {
        r = dokovaRecColorOVT(address, lines, int(w.HEIGHTROW), 0, index, &size);
    } else {
        if (requestImageWindow(w, address, parameter) != 1) return 0;
        r = readWindowImage(address, lines, int(w.HEIGHTROW), 0, index, &size);
    }
    // The read stored the image in the entry; taking it hands the buffer on to the caller. A read
    // that succeeded but left no image to take is reported as -1.
    if (r == 1) *image = imageWindowTakeImage(index);
    return r == 1 && !*image ? -1 : r;
}

int readWindowImage(uint32_t address, int lines, int pixels, int, int windowIndex, uint32_t* byteSize) {
    ImageWindow window;
    if (!imageWindowSnapshot(windowIndex, window) || !windowSizeOk(lines, pixels)) {
        logPrintf("EM\treadWindowImage [%d] window %d of %d x %d refused", int(address), windowIndex, lines,
                  pixels);
        return -1;
    }
    LinkState& ls = linkState();
    ls.transferRunning = 1;
    const uint64_t bytes = uint64_t(lines) * uint64_t(pixels);
    auto* data = static_cast<uint8_t*>(allocRetry(size_t(bytes)));
    if (!data) return -1;
    int blocks = 0;
    if (readWindowLines(data, bytes, pixels, blocks) < 0) {
        freeCounted(data);
        return transferFailure(kErrorBlock, false,
                               "EM\tdokovaRecOVTREAD_IMAGE_DECODE [%d] Error CQS transfer block %d",
                               int(address + 0x400000), blocks);
    }
    ls.transferRunning = 0;
    // The turned image fills only the first lines x pixels bytes, so the second half keeps the
    // white of the memset.
    const uint64_t size = 2 * bytes;
    auto* image = static_cast<uint8_t*>(allocRetry(size_t(size)));
    if (!image) {
        freeCounted(data);
        return -1;
    }
    std::memset(image, 255, size_t(size));
    if (byteSize) *byteSize = uint32_t(size);
    rotateWindowImage(data, image, pixels, lines, int(window.FORMAT), int(window.enable) - 1);
    freeCounted(data);
    imageWindowSetImage(windowIndex, image);
    return 1;
}

int dokovaRecColorOVT(uint32_t address, int lines, int pixels, int, int windowIndex, uint32_t* byteSize) {
    ImageWindow window;
    // The window request carries these three fields as 16-bit values, so larger ones are refused
    // before the casts can cut them.
    if (!imageWindowSnapshot(windowIndex, window) || !windowSizeOk(lines, pixels) || window.BOTTOMROW > 0xFFFF ||
        window.HEIGHTROW > 0xFFFF || window.STARTCOLUMN > 0xFFFF) {
        logPrintf("EM\tdokovaRecColorOVT [%d] window %d of %d x %d refused", int(address), windowIndex, lines,
                  pixels);
        return -1;
    }
    LinkState& ls = linkState();
    ls.transferRunning = 1;
    // A plane is a third of lines x pixels, rounded down to a multiple of 4: 100 x 50 gives 5000,
    // then 1666, then 1664 bytes.
    const uint32_t plane = uint32_t(int64_t(lines) * pixels / 3 / 4 * 4);
    uint8_t* planes[3] = {};
    auto release = [&] {
        for (uint8_t*& p : planes)
            freeCounted(p), p = nullptr;
    };
    static const char* const kColours[3] = {"red", "green", "blue"};
    for (int q = 0; q < 3; ++q) {
        const uint32_t at = address + uint32_t(q) * 0x200000;
        // Each request must directly precede its plane's read, because the read takes its bytes
        // from the device address the request set. Only the first plane's request carries flag 1.
        if (requestImageWindow(window, at, q == 0 ? 1 : 0) != 1) {
            release();
            ls.transferRunning = 0;
            return 0;
        }
        planes[q] = static_cast<uint8_t*>(allocRetry(plane));
        int blocks = 0;
        if (!planes[q] || readWindowLines(planes[q], plane, pixels, blocks) < 0) {
            release();
            return transferFailure(
                kErrorBlock, false,
                "EM\tdokovaRecColorOVTREAD_IMAGE_DECODE %s [%d] Error CQS transfer block %d", kColours[q],
                int(at), blocks);
        }
    }
    const uint64_t size = 6 * uint64_t(plane);
    auto* image = static_cast<uint8_t*>(allocRetry(size_t(size)));
    if (!image) {
        logTrace(0x1, "Cannot allocate image window");
        release();
        ls.transferRunning = 0;
        return 0;
    }
    // What the planes do not fill reads as white.
    std::memset(image, 255, size_t(size));
    // n is the output row length in bytes, three per scan line, and m comes from the window entry,
    // not from the pixels argument. A STARTCOLUMN beyond lines makes n negative, which
    // interleaveRgbPlanes answers with -1.
    const int n = lines - int(window.STARTCOLUMN), m = int(window.HEIGHTROW);
    if (interleaveRgbPlanes(planes[0], planes[1], planes[2], plane, n, m, image, size) < 0) {
        freeCounted(image);
        release();
        return transferFailure(kErrorInternal, false,
                               "EM\tdokovaRecColorOVT [%d] window of %d x %d beyond its planes", int(address),
                               n, m);
    }
    if (byteSize) *byteSize = uint32_t(size);
    imageWindowSetImage(windowIndex, image);
    release();
    ls.transferRunning = 0;
    return 1;
}

int rotateWindowImage(const uint8_t* src, uint8_t* dst, int pixels, int lines, int type, int mirror) {
    if (type != 1 || !src || !dst) return -1;
    if (pixels <= 0 || lines <= 0) return 1;
    // Scan line j goes to column j (or lines - 1 - j), its pixel p to row pixels - 1 - p.
    uint8_t* first = dst + int64_t(pixels - 1) * lines + (mirror ? 0 : lines - 1);
    transposeLines(src, pixels, lines, pixels, first, -ptrdiff_t(lines), mirror ? 1 : -1, false);
    return 1;
}

int interleaveRgbPlanes(const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint32_t planeBytes,
                        int n, int m, uint8_t* dst, uint64_t dstBytes) {
    if (!red || !green || !blue || !dst || n < 0 || m < 0) return -1;
    // Bytes left over by the division are not written: with n = 100 each row gets 99 bytes, and
    // its last one keeps the caller's fill.
    const int64_t scanLines = n / 3;
    if (scanLines == 0) return 0;
    // Rows 0 to m - 1 span n bytes each, while row m needs only its written part: n = 7 and m = 4
    // require 28 + 6 = 34 bytes.
    if (uint64_t(n) * uint64_t(m) + 3 * scanLines > dstBytes) return -1;
    // Starting at m takes one position more than a scan line's m pixels. That extra position is
    // the first pixel of the following scan line, and for the last scan line it can lie past the
    // plane.
    for (int64_t j = m; j >= 0; --j) {
        uint8_t* row = dst + int64_t(n) * (m - j);
        // Only the last positions of the last scan lines can lie beyond the planes.
        const bool inside = (scanLines - 1) * m + j < int64_t(planeBytes);
        for (int64_t k = scanLines - 1; k >= 0; --k) {
            const int64_t at = k * m + j;
            uint8_t* out = row + 3 * (scanLines - 1 - k);
            // With n = 6, m = 4 and planes of 8 bytes, j = 4 gives index 8 for k = 1, which turns
            // white, and index 4 for k = 0, which is read.
            if (inside || at < int64_t(planeBytes)) {
                out[0] = blue[at];
                out[1] = green[at];
                out[2] = red[at];
            } else {
                out[0] = out[1] = out[2] = 255;
            }
        }
    }
    return 0;
}
