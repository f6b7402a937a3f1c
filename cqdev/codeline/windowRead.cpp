/*
 * Requests a window from the scanner and reads its grey pixels over USB. The data arrives in
 * blocks of whole scan lines in one buffer, then is turned into a second buffer that goes to the
 * caller.
 */
#include "windowRead.h"
#include "commandProtocol.h"
#include "deviceCommands.h"
#include "linkState.h"
#include "traceLog.h"

#include "cqheap.h"
#include "cqsettings.h"

#include <algorithm>
#include <cstring>

int requestCodelineWindow(const ImageWindow& w, uint32_t address, int parameter) {
    return requestWindow(address, parameter, 0, uint16_t(w.BOTTOMROW), uint16_t(w.HEIGHTROW),
                         uint16_t(w.STARTCOLUMN));
}

int readWindowGrey(uint32_t lines, uint32_t pixels, uint8_t** image) {
    if (!image) return -1;
    *image = nullptr;
    const uint64_t bytes = windowBytes(lines, pixels);
    // The division by pixels further down depends on a zero width being refused here.
    if (bytes == 0) {
        logPrintf("E\treadWindowGrey(): a window of %u x %u is refused", lines, pixels);
        return -1;
    }
    auto* data = static_cast<uint8_t*>(Lmalloc(size_t(bytes)));
    auto* out = static_cast<uint8_t*>(Lmalloc(size_t(bytes)));
    if (!data || !out) {
        Lfree(data);
        Lfree(out);
        return -1;
    }
    LinkState& ls = linkState();
    ls.transferRunning = 1;
    // Blocks of whole window lines.
    const uint32_t block = RSet.TransferBlock > 0 ? uint32_t(RSet.TransferBlock) : 65536u;
    // A block of 65536 with 1000 pixels gives 65 lines, or 65000 bytes, per transfer. A line
    // longer than the block still goes as one transfer.
    const uint32_t linesPerBlock = std::max(1u, block / pixels);
    int r = 1;
    for (uint32_t line = 0; line < lines && r == 1; line += linesPerBlock) {
        uint32_t n = std::min(linesPerBlock, lines - line) * pixels;
        if (USB_InReceive(data + size_t(line) * pixels, n) != 1) {
            logPrintf("EM\tdokovaRecOVTREAD_IMAGE_DECODE [%d] Error CQS transfer block %d", 0x400000,
                      int(line / linesPerBlock));
            r = -1;
        }
    }
    // Cleared before the result is checked, so a failed transfer does not leave the flag set.
    ls.transferRunning = 0;
    if (r != 1) {
        Lfree(data);
        Lfree(out);
        return -1;
    }
    // Output row i, column j: pixel pixels - 1 - i of scan line lines - 1 - j.
    for (uint32_t i = 0; i < pixels; ++i)
        for (uint32_t j = 0; j < lines; ++j)
            out[size_t(i) * lines + j] = data[size_t(lines - 1 - j) * pixels + (pixels - 1 - i)];
    // Only the turned copy leaves the function; the scan-order buffer ends here.
    Lfree(data);
    *image = out;
    return 1;
}
