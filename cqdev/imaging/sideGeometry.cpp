/*
 * Works out where in the placement buffer a document's first pixel goes, how many received bytes
 * are passed over before it and at which byte count the document ends. setupSideGeometry fills in
 * the sizes and the routine, then calls computeSideOffsets, which also restarts the running counts
 * and so has to run before the first byte of each document. All results stay in the side record;
 * the block setting in RSet is shared by all sides.
 */
#include "sideGeometry.h"
#include "allocator.h"
#include "columnPlacement.h"
#include "settingsFile.h"

#include <algorithm>
#include <cstring>

SideRecord* allocSideRecord() {
    auto* r = static_cast<SideRecord*>(Lmalloc(sizeof(SideRecord)));
    if (!r) return nullptr;
    std::memset(r, 0, sizeof *r);
    r->mainAutoExtension = 1;
    r->secondAutoExtension = 1;
    r->rotation = 270;
    return r;
}

void setupSideGeometry(SideRecord* r) {
    if (!r) return;
    // A scan line becomes an upright column here, so its bytes give the height. Only zero sizes
    // are filled in: a value already in the record survives, whereas the other rotations overwrite
    // both.
    if (r->rotation == 270 || r->rotation == 90) {
        if (r->columnHeight == 0) r->columnHeight = r->columnBytes;
        if (r->transferLines == 0) r->transferLines = r->maximumLines;
    } else {
        r->columnHeight = r->maximumLines;
        r->transferLines = r->columnBytes;
    }
    r->placement = placementRoutineFor(r->rotation, r->placementMode, r->flip, r->reduction);
    r->linesAfterCut = r->maximumLines;
    r->placedWidth = r->transferLines;
    r->outputHeight = r->columnHeight;
    computeSideOffsets(r);
}

int32_t transferBlockFor(int32_t setting, int32_t lineBytes) {
    if (lineBytes <= 0) return 0;
    int64_t bytes = setting <= 0 ? kDefaultTransferBlock : setting;
    // With a setting of 65536 and lines of 864 bytes this gives 75 lines, 64800 bytes. The inner
    // max keeps the upper bound at 1 when a line alone exceeds kMaxTransferBlock, as clamp needs
    // ordered bounds.
    int64_t lines =
        std::clamp<int64_t>(bytes / lineBytes, 1, std::max<int64_t>(1, kMaxTransferBlock / lineBytes));
    return int32_t(lines * lineBytes);
}

int placementFrame(const SideRecord& r) {
    return (r.mainDescriptor.Flags & 0x100) ? r.mainDescriptor.FrameWidth : 0;
}

int64_t placementBufferBytes(const SideRecord& r) {
    int64_t width = std::max(r.transferLines, int32_t(r.maximumLines));
    int64_t rows = int64_t(r.columnHeight) + 2 * int64_t(r.mainDescriptor.FrameWidth);
    return width > 0 && rows > 0 ? width * rows : 0;
}

namespace {

// Whether a picture of the record's geometry lies inside the placement buffer and every kept pixel
// inside its scan line.
bool pictureFits(const SideRecord& r, int64_t width, int64_t height, int64_t frame, int64_t bytesToPlace) {
    // Each picture row takes per bytes of the scan line: at per 2, a height of 432 needs 864
    // column bytes.
    const int64_t per = linesPerColumn(r);
    return r.placement && r.placementBuffer && r.columnBytes > 0 && width > 0 && height > 0 &&
           r.pixelOffset >= 0 && per * (r.pixelOffset + height) <= r.columnBytes &&
           width * (height + 2 * frame) <= r.placementBufferSize && bytesToPlace <= int64_t(UINT32_MAX);
}

} // namespace

int computeSideOffsets(SideRecord* r) {
    if (!r) return 1;
    if (RSet.TransferBlock <= 0) RSet.TransferBlock = kDefaultTransferBlock;
    r->transferBlock = transferBlockFor(RSet.TransferBlock, r->columnBytes);
    // The pointers and counts keep their earlier values on this path. The return value is 1 here
    // too, so callers must look at placementFits.
    if (r->rotation != 270 && r->rotation != 90) {
        r->placementFits = 0;
        return 1;
    }
    const int64_t cb = std::max<int16_t>(r->columnBytes, 0), width = r->placedWidth, height = r->columnHeight;
    const int64_t frame = placementFrame(*r), lines = width * linesPerColumn(*r);
    const int64_t lineOffset = std::max(r->lineOffset, 0);
    // At rotation 270 the offset counts from the other end of the transferred lines.
    int64_t skipLines = r->rotation == 270 ? int64_t(r->linesAfterCut) - lines - lineOffset : lineOffset;
    skipLines = std::max<int64_t>(skipLines, 0);
    // The skipped bytes are part of toPlace. At rotation 270 with 1000 lines after the cut, 600
    // lines to place, offset 50 and 864 column bytes, 350 lines or 302400 bytes are skipped and
    // toPlace is 820800.
    const int64_t skip = skipLines * cb, toPlace = cb * std::max<int64_t>(lines, 0) + skip;

    r->placementFits = pictureFits(*r, width, height, frame, toPlace) ? 1 : 0;
    r->placementPending = nullptr;
    r->placementRefused = 0;
    r->bytesPlaced = 0;
    r->bytesToSkip = uint32_t(std::min<int64_t>(skip, UINT32_MAX));
    r->bytesToPlace = uint32_t(std::min<int64_t>(toPlace, UINT32_MAX));
    if (!r->placementFits) {
        r->placementStart = r->placementWrite = r->placementBuffer;
        return 1;
    }
    // For width 300, height 432 and frame 10, an unflipped rotation 270 starts at row 441, byte
    // 132599; rotation 90 starts at row 10, byte 3000.
    int64_t startRow;
    if (r->rotation == 270)
        startRow = r->flip ? frame : height - 1 + frame;
    else
        startRow = r->flip ? height - 1 + frame : frame;
    // Rotation 270 starts at the right edge of its row, rotation 90 at the left.
    int64_t start = startRow * width + (r->rotation == 270 ? width - 1 : 0);
    r->placementStart = r->placementWrite = r->placementBuffer + start;
    return 1;
}
