#include "previewTransfer.h"
#include "allocator.h"
#include "previewHook.h"
#include "previewRotation.h"
#include "sideGeometry.h"
#include "traceLog.h"
#include "transferBlocks.h"

void previewComposeGrey(int pixels, int lines, const uint8_t* data, int trim, int back) {
    lines = lines / 4 * 4;
    if (!data || pixels <= 0 || lines <= 0) return;
    auto* out = static_cast<uint8_t*>(allocRetry(size_t(pixels) * size_t(lines) * 3));
    if (!out) return;
    int width = lines, height = pixels;
    bool composed;
    if (trim) {
        composed = rotate90TrimMargins(pixels, lines, data, out, trim, back);
        const PreviewMargins& m = previewMargins();
        width = lines - m.end - m.start;
        height = pixels - m.top;
    } else {
        rotate90(pixels, lines, data, out, back);
        composed = true;
    }
    if (composed && width > 1) previewPaint(previewWindow(), {out, width - 1, height, width, 1});
    freeCounted(out);
}

int doKovaRecOVTPreview(SideRecord* slot, uint32_t address, int trim, int back) {
    if (!slot) return -1;
    const int doc = int(slot->mainDescriptor.DocNumber), side = slot->sideId;
    logTrace(0x2, " M\tdoKovaRecOVTPreview\t[%04d, %d, %x] Start CQS transfer ...", doc, side, address);
    const int f = slot->scanResolution == 200 ? 4 : 2;
    const int pixels = slot->columnBytes / f, lines = slot->transferLines / f;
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
