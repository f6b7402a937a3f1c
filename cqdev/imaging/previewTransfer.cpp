/*
 * Reads a reduced preview of a side from the device, turns it upright and paints it into the
 * on-line window. Each transfer function works out the reduced size, checks it, reads the data in
 * blocks and passes it to its compose function, which rotates, optionally trims and calls
 * previewPaint. The buffers live only for the duration of the call. The compose functions report
 * nothing back, so a transfer answers 1 even when no picture was painted.
 */
#include "previewTransfer.h"
#include "allocator.h"
#include "deviceCommands.h"
#include "previewHook.h"
#include "previewRotation.h"
#include "sideGeometry.h"
#include "traceLog.h"
#include "transferBlocks.h"

#include <algorithm>
#include <cstring>

void previewComposeGrey(int pixels, int lines, const uint8_t* data, int trim, int back) {
    // Lines beyond a multiple of 4 are dropped: 1003 become 1000. The start and end margins are
    // multiples of 4 too, so the trimmed width remains one.
    lines = lines / 4 * 4;
    if (!data || pixels <= 0 || lines <= 0) return;
    auto* out = static_cast<uint8_t*>(allocRetry(size_t(pixels) * size_t(lines) * 3));
    if (!out) return;
    int width = lines, height = pixels;
    bool composed;
    if (trim) {
        composed = rotate90TrimMargins(pixels, lines, data, out, trim, back);
        // Read after the rotation, because a searching call has just set these margins.
        const PreviewMargins& m = previewMargins();
        width = lines - m.end - m.start;
        height = pixels - m.top;
    } else {
        rotate90(pixels, lines, data, out, back);
        composed = true;
    }
    // The last column is left out of the picture, while the row step stays the full width; hence
    // at least two columns are needed.
    if (composed && width > 1) previewPaint(previewWindow(), {out, width - 1, height, width, 1});
    freeCounted(out);
}

// The address only goes into the trace line; unlike the colour transfer, this one makes no
// kovaSetAddrE call.
int doKovaRecOVTPreview(SideRecord* slot, uint32_t address, int trim, int back) {
    if (!slot) return -1;
    const int doc = int(slot->mainDescriptor.DocNumber), side = slot->sideId;
    logTrace(0x2, " M\tdoKovaRecOVTPreview\t[%04d, %d, %x] Start CQS transfer ...", doc, side, address);
    // The reduction is 4 at a scan resolution of 200 and 2 otherwise: 2400 column bytes become 600
    // or 1200 pixels.
    const int f = slot->scanResolution == 200 ? 4 : 2;
    const int pixels = slot->columnBytes / f, lines = slot->transferLines / f;
    // Multiplied before dividing, so the transfer can include part of a line that lines does not
    // count: 600 pixels and 1003 lines at 4 give 150450 bytes, of which 250 lines use 150000.
    const int64_t bytes = int64_t(pixels) * slot->transferLines / f;
    computeSideOffsets(slot);
    if (pixels <= 0 || lines <= 0 || bytes <= 0 || uint64_t(bytes) > kMaxSideBytes ||
        slot->transferBlock <= 0)
        return transferFailure(kErrorInternal, false,
                               "EM\tdoKovaRecOVTPreview [%04d, %d] Error preview of %d x %d", doc, side,
                               pixels, lines);
    auto* data = static_cast<uint8_t*>(allocRetry(size_t(bytes)));
    if (!data) return -1;
    int blocks = 0;
    // The per-block function accepts everything, as nothing is done until the whole picture is in.
    // blocks is filled for the error message.
    if (readBlocks(data, uint64_t(bytes), uint32_t(slot->transferBlock), PendingRequests::None, blocks,
                   [](uint8_t*, uint32_t) { return true; }) < 0) {
        freeCounted(data);
        return transferFailure(kErrorBlock, false,
                               "EM\tdoKovaRecOVTPreview [%04d, %d] Error CQS transfer block %d", doc, side,
                               blocks);
    }
    previewComposeGrey(pixels, lines, data, trim, back);
    freeCounted(data);
    logTrace(0x2, " M\tdoKovaRecOVTPreview\t[%04d, %d] End CQS transfer ...", doc, side);
    return 1;
}

// Paints plane1 as red, plane2 as green and plane3 as blue. Every path after the allocations runs
// through the frees at the end.
void previewComposeColor(int pixels, int lines, const uint8_t* plane1, const uint8_t* plane2,
                         const uint8_t* plane3, int trim, int back) {
    lines = lines / 4 * 4;
    if (!plane1 || !plane2 || !plane3 || pixels <= 0 || lines <= 0) return;
    // The turned planes, with room for the read of the pixel after the last one.
    const size_t turnedBytes = size_t(pixels) * size_t(lines + 4);
    uint8_t* turned[3];
    for (uint8_t*& t : turned) {
        t = static_cast<uint8_t*>(allocRetry(3 * turnedBytes));
        // Zeroed because the loop below reads one pixel past the last; that read finds 0.
        if (t) std::memset(t, 0, turnedBytes);
    }
    auto* out = static_cast<uint8_t*>(allocRetry(size_t(12) * size_t(pixels) * size_t(lines)));
    int width = lines, height = pixels;
    // One missing buffer is enough to skip both rotation and painting.
    bool composed = out && turned[0] && turned[1] && turned[2];
    if (composed && trim) {
        // Only plane3 is searched, and it must come first: the other two pass 0 and reuse its
        // margins, so the three planes are cut alike and stay in register.
        composed = rotate90TrimMargins(pixels, lines, plane3, turned[2], trim, back) &&
                   rotate90TrimMargins(pixels, lines, plane2, turned[1], 0, back) &&
                   rotate90TrimMargins(pixels, lines, plane1, turned[0], 0, back);
        const PreviewMargins& m = previewMargins();
        width = lines - m.end - m.start;
        height = pixels - m.top;
    } else if (composed) {
        rotate90(pixels, lines, plane1, turned[0], back);
        rotate90(pixels, lines, plane2, turned[1], back);
        rotate90(pixels, lines, plane3, turned[2], back);
    }
    if (composed && width > 0 && height > 0) {
        const uint8_t *r = turned[0], *g = turned[1], *b = turned[2];
        const size_t count = size_t(width) * size_t(height);
        // Each source pixel becomes three in a row, 9 bytes in blue, green, red order. The step to
        // the next pixel is spread over them: red changes at the second, green at the third, and
        // blue with the next source pixel.
        for (size_t i = 0; i < count; ++i) {
            uint8_t* o = out + 9 * i;
            o[0] = b[i], o[1] = g[i], o[2] = r[i];
            o[3] = b[i], o[4] = g[i], o[5] = r[i + 1];
            o[6] = b[i], o[7] = g[i + 1], o[8] = r[i + 1];
        }
        // Three output pixels per source pixel make the picture 3 x width wide, with 3 bytes each
        // 9 x width per row.
        previewPaint(previewWindow(), {out, 3 * width, height, 9 * width, 3});
    }
    freeCounted(out);
    for (uint8_t* t : turned)
        freeCounted(t);
}

int doKovaRecOVTCPreview(SideRecord* slot, uint32_t address, uint32_t stride, int firstPlane, int trim,
                         int back) {
    if (!slot || firstPlane < 1 || firstPlane > 3) return -1;
    const int doc = int(slot->mainDescriptor.DocNumber), side = slot->sideId;
    logTrace(0x2, " M\tdoKovaRecOVTCPreview\t[%04d, %d, %x] Start CQS transfer ...", doc, side, address);
    const int f = slot->scanResolution == 200 ? 4 : 2;
    // Colour lines are reduced by 8 whatever the resolution; only the pixels along a line follow
    // f.
    const int pixels = slot->columnBytes / f, lines = slot->transferLines / 8;
    const int64_t bytes = int64_t(pixels) * slot->transferLines / 8;
    computeSideOffsets(slot);
    if (pixels <= 0 || lines <= 0 || bytes <= 0 || uint64_t(bytes) > kMaxSideBytes ||
        slot->transferBlock <= 0)
        return transferFailure(kErrorInternal, false,
                               "EM\tdoKovaRecOVTCPreview [%04d, %d] Error preview of %d x %d", doc, side,
                               pixels, lines);
    // The reading order for first plane 1, 2 and 3 is 1-2-3, 2-1-3 and 3-1-2. The compose call
    // takes the planes in that order, so firstPlane decides which one is shown as red.
    const int p1 = firstPlane, p3 = p1 <= 2 ? 3 : 2; // the second plane is 2 after plane 1, else 1
    const uint32_t at[3] = {address + uint32_t(std::max(slot->lineOffset, 0) * slot->columnBytes) +
                                uint32_t(p1 - 1) * stride,
                            p1 == 1 ? address + stride : address, address + uint32_t(p3 - 1) * stride};
    uint8_t* planes[3] = {};
    // Clears each pointer after freeing it and also runs while later planes are still null, so
    // every exit can use it.
    auto release = [&] {
        for (uint8_t*& p : planes)
            freeCounted(p), p = nullptr;
    };
    for (int q = 0; q < 3; ++q) {
        // Each plane lies at its own address, which has to be set before its blocks are read.
        if (kovaSetAddrE(at[q], 64) < 0) {
            release();
            return q == 0 ? transferFailure(kErrorSetAddress, true,
                                            "EM\tdoKovaRecCut [%04d, %d] Error CQS transfer", doc, side)
                          : transferFailure(kErrorSetAddress, true,
                                            "EM\tdoKovaRecOVTCPreview [%04d, %d] Error CQS transfer second",
                                            doc, side);
        }
        planes[q] = static_cast<uint8_t*>(allocRetry(size_t(bytes) + 8));
        int blocks = 0;
        // A failed allocation takes the same exit as a failed read; readBlocks has not run then,
        // and the message reports block 0.
        if (!planes[q] ||
            readBlocks(planes[q], uint64_t(bytes), uint32_t(slot->transferBlock), PendingRequests::None,
                       blocks, [](uint8_t*, uint32_t) { return true; }) < 0) {
            release();
            return q == 0 ? transferFailure(kErrorBlock, false,
                                            "EM\tdoKovaRecOVTCPreview [%04d, %d] Error CQS transfer block %d",
                                            doc, side, blocks)
                          : transferFailure(kErrorBlock, false,
                                            "EM\tdoKovaRecCut [%04d, %d] Error CQS transfer block %d", doc,
                                            side, blocks);
        }
    }
    // Composed only when all three planes are complete; a failure in any of them has already
    // returned.
    previewComposeColor(pixels, lines, planes[0], planes[1], planes[2], trim, back);
    release();
    logTrace(0x2, " M\tdoKovaRecOVTCPreview\t[%04d, %d] End CQS transfer ...", doc, side);
    return 1;
}
