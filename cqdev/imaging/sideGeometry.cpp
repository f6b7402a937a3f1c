#include "sideGeometry.h"
#include "allocator.h"
#include "settingsFile.h"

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
    if (r->rotation == 270 || r->rotation == 90) {
        if (r->columnHeight == 0) r->columnHeight = r->columnBytes;
        if (r->transferLines == 0) r->transferLines = r->maximumLines;
    } else {
        r->columnHeight = r->maximumLines;
        r->transferLines = r->columnBytes;
    }
    r->linesAfterCut = r->maximumLines;
    r->placedWidth = r->transferLines;
    r->outputHeight = r->columnHeight;
    computeSideOffsets(r);
}

int computeSideOffsets(SideRecord* r) {
    if (RSet.TransferBlock <= 0) RSet.TransferBlock = 65536;
    if (r->columnBytes > 0) r->transferBlock = (RSet.TransferBlock / r->columnBytes) * r->columnBytes;
    return 1;
}
