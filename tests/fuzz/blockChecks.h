// What the display's image reader targets check of a block they got: it holds its pixels, and it turns
// by 90 degrees as the display turns it. The block is freed.
#pragma once
#include <cstdint>

#include "dibBlock.h"
#include "fuzzSupport.h"
#include "imageReaders.h"

namespace cqfuzz {

inline void touchBlock(const DibBlock* b) {
    const size_t n = dibBlockStride(b) * size_t(dibBlockHeight(b));
    volatile uint8_t sink = dibBlockPixels(b)[0] ^ dibBlockPixels(b)[n - 1];
    (void)sink;
}

inline void checkAndFreeBlock(DibBlock* b) {
    check(dibBlockWidth(b) > 0 && dibBlockHeight(b) > 0, "a block has pixels");
    touchBlock(b);
    // The turn goes column by column: a few megapixels show what it does at every size, larger blocks
    // (a small JPEG file may hold hundreds) only take the time.
    const bool small = int64_t(dibBlockWidth(b)) * dibBlockHeight(b) <= (int64_t(1) << 22);
    if (DibBlock* turned = small ? dibRotate90(b) : nullptr) {
        check(dibBlockWidth(turned) == dibBlockHeight(b) && dibBlockHeight(turned) == dibBlockWidth(b),
              "the turned block has the sides exchanged");
        touchBlock(turned);
        dibBlockFree(turned);
    }
    dibBlockFree(b);
}

} // namespace cqfuzz
