/*
 * Keeps one private copy of a grey image for a later consumer, with a mutex guarding the pointer
 * and its dimensions together. Storing replaces the copy, getting lends it, and taking moves
 * ownership to the caller.
 */
#include "windowImageStore.h"

#include "cqheap.h"

#include <cstring>
#include <mutex>

namespace {

struct Stored {
    uint8_t* pixels = nullptr;
    int width = 0, height = 0, rowLength = 0, palette = 0;
};

std::mutex storeMutex;
Stored stored;

} // namespace

bool storeWindowImage(const uint8_t* pixels, int width, int height, int rowLength, int paletteSize,
                      bool flip) {
    if (!pixels || paletteSize != 256 || width <= 0 || height <= 0 || rowLength < width) return false;
    const size_t row = size_t(rowLength), bytes = row * size_t(height);
    auto* copy = static_cast<uint8_t*>(Lmalloc(bytes));
    if (!copy) return false;
    // Copying happens before the lock is taken, so the mutex covers only the swap. With flip and
    // height 3, row 0 lands in row 2.
    for (int r = 0; r < height; ++r)
        memcpy(copy + size_t(flip ? height - 1 - r : r) * row, pixels + size_t(r) * row, row);
    std::lock_guard lock(storeMutex);
    // Reached only once the new copy exists; a failed store keeps the earlier image.
    Lfree(stored.pixels);
    stored = {copy, width, height, rowLength, paletteSize};
    return true;
}

const uint8_t* getWindowImage(int& width, int& height, int& paletteSize) {
    std::lock_guard lock(storeMutex);
    width = stored.width, height = stored.height, paletteSize = stored.palette;
    return stored.pixels;
}

uint8_t* takeWindowImage(int& width, int& height, int& rowLength, int& paletteSize) {
    std::lock_guard lock(storeMutex);
    uint8_t* p = stored.pixels;
    width = stored.width, height = stored.height, rowLength = stored.rowLength, paletteSize = stored.palette;
    // Emptying the record stops a later store or free from releasing the caller's pixels.
    stored = {};
    return p;
}

void freeWindowImage() {
    std::lock_guard lock(storeMutex);
    Lfree(stored.pixels);
    stored = {};
}
