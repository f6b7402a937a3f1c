/*
 * Zeroes a border inside the picture already in the placement buffer: one block of whole rows at
 * the start, two strips in each middle row, one block at the end.
 */
#include "blackFrame.h"
#include "traceLog.h"

#include <algorithm>
#include <cstring>

int blackenFrame(SideRecord* r) {
    if (!r || !r->placementBuffer) return -1;
    const int64_t width = r->placedWidth, height = r->outputHeight, frame = r->mainDescriptor.FrameWidth;
    if (width <= 0 || height <= 0) return 1;
    if (width * height > r->placementBufferSize) {
        logPrintf("EP\tblackenFrame [%04d, %d] picture of %d x %d exceeds its buffer of %d bytes",
                  int(r->mainDescriptor.DocNumber), int(r->sideId), int(width), int(height),
                  int(r->placementBufferSize));
        return -1;
    }
    if (frame == 0) return 1;
    uint8_t* picture = r->placementBuffer;
    // top never falls below bottom, so no row is painted twice: frame 30 and height 50 give bottom
    // 30, top 30, no middle rows and 20 rows left.
    const int64_t bottom = std::min(frame, height), top = std::max(height - frame, bottom);
    const int64_t side = std::min(frame, width);
    std::memset(picture, 0, size_t(bottom * width));
    for (int64_t row = bottom; row < top; ++row) {
        uint8_t* p = picture + row * width;
        std::memset(p, 0, size_t(side));
        std::memset(p + width - side, 0, size_t(side));
    }
    std::memset(picture + top * width, 0, size_t((height - top) * width));
    return 1;
}
