/*
 * Builds side records for the tests and frees them together with their buffers. makeSide copies
 * the geometry, chooses the placement routine and allocates the buffer filled with the sentinel;
 * setupSideGeometry comes last because it works from those fields. The deleter releases the
 * buffers before the record that points to them.
 */
#include "sideFixtures.h"
#include "allocator.h"
#include "columnPlacement.h"
#include "sideGeometry.h"

#include <cstring>

namespace cqtest {

void SideDeleter::operator()(SideRecord* r) const {
    if (!r) return;
    Lfree(r->placementBuffer);
    Lfree(r->transferBuffer);
    Lfree(r->secondDescriptor.Data);
    Lfree(r);
}

SidePtr makeSide(const Geometry& g) {
    SidePtr r(allocSideRecord());
    r->rotation = g.rotation;
    r->placementMode = g.mode;
    r->flip = g.flip;
    r->reduction = g.reduction;
    r->columnBytes = int16_t(g.columnBytes);
    r->columnHeight = g.columnHeight;
    r->transferLines = g.width;
    r->placement = placementRoutineFor(g.rotation, g.mode, g.flip, g.reduction);
    const int per = linesPerColumn(*r);
    // Without a given line count, width 101 at one line per column and offset 0 needs 101 lines;
    // an offset adds the lines skipped.
    r->maximumLines = int16_t(g.linesAfterCut >= 0 ? g.linesAfterCut : g.width * per + g.lineOffset);
    r->lineOffset = g.lineOffset;
    r->pixelOffset = g.pixelOffset;
    r->mainDescriptor.Flags = g.cut ? 0x100 : 0;
    r->mainDescriptor.FrameWidth = uint8_t(g.frame);
    const int64_t bytes =
        g.bufferBytes >= 0 ? g.bufferBytes : int64_t(g.width) * (g.columnHeight + 2 * g.frame);
    if (bytes > 0) {
        r->placementBuffer = static_cast<uint8_t*>(Lmalloc(size_t(bytes)));
        std::memset(r->placementBuffer, kSentinel, size_t(bytes));
        r->placementBufferSize = int32_t(bytes);
    }
    setupSideGeometry(r.get());
    return r;
}

std::vector<uint8_t> pictureOf(const SideRecord& r) {
    return {r.placementBuffer, r.placementBuffer + r.placementBufferSize};
}

} // namespace cqtest
