/*
 * Keeps a fixed table of image windows that bvSetWindow fills and the query functions read.
 * Functions that change or copy an entry hold tableMutex, and the enable tests work on a snapshot
 * taken under it; imageWindow alone hands out a pointer into the table without the lock.
 */
#include "imageWindows.h"
#include "callbacks.h"

#include "cqimage.h"

#include <cstring>
#include <mutex>

namespace {
ImageWindow windows[kImageWindows];
std::mutex tableMutex;
} // namespace

ImageWindow* imageWindow(int index) {
    return index >= 0 && index < kImageWindows ? &windows[index] : nullptr;
}

bool imageWindowSnapshot(int index, ImageWindow& out) {
    if (index < 0 || index >= kImageWindows) return false;
    std::lock_guard lock(tableMutex);
    out = windows[index];
    return true;
}

void imageWindowSetImage(int index, uint8_t* image) {
    if (index < 0 || index >= kImageWindows) return;
    std::lock_guard lock(tableMutex);
    windows[index].image = image;
}

// Reading and clearing under one lock means that two callers cannot both get the same image.
uint8_t* imageWindowTakeImage(int index) {
    if (index < 0 || index >= kImageWindows) return nullptr;
    std::lock_guard lock(tableMutex);
    uint8_t* image = windows[index].image;
    windows[index].image = nullptr;
    return image;
}

bool imageWindowEnabled(int index) {
    ImageWindow w;
    return imageWindowSnapshot(index, w) && w.enable == 1;
}

bool anyClientWindow() {
    // Without the callback, windows 0 to 2 do not count, even when enabled.
    if (!callbacks().windowImage) return false;
    for (int i = 0; i < 3; ++i)
        if (imageWindowEnabled(i)) return true;
    return false;
}

bool anyWindowOrOcrZone() {
    // Indexes 4 and 5 lie outside the range that bvSetWindow accepts.
    return imageWindowEnabled(4) || imageWindowEnabled(5) || anyClientWindow();
}

uint64_t windowBytes(uint32_t lines, uint32_t rows) {
    if (lines == 0 || rows == 0 || rows > kMaxWindowRows || lines > 0x10000) return 0;
    return uint64_t(lines) * rows;
}

bool windowReadable(const ImageWindow& w, int width) {
    // The sum is made in 64 bits: a bottom row of -1 is stored as 0xFFFFFFFF and would wrap to a
    // small number in 32.
    return width > 0 && windowBytes(uint32_t(width), w.HEIGHTROW) != 0 &&
           uint64_t(w.BOTTOMROW) + w.HEIGHTROW <= 0xFFFF && w.STARTCOLUMN <= 0xFFFF;
}

CQ_EXTERN_C CQ_EXPORT int bvSetWindow(int enable, int index, const char* name, int, int bottomRow, int width,
                                      int height, int format, int gray, int resolution, int flag) {
    // As unsigned, a negative enable is above 1.
    if (uint32_t(enable) > 1) return -18;
    if (index < 0 || index > 3) return -19;
    if (format != 1) return -20;
    std::lock_guard lock(tableMutex);
    ImageWindow& w = windows[index];
    w.enable = uint32_t(enable);
    w.BOTTOMROW = uint32_t(bottomRow);
    w.HEIGHTROW = uint32_t(height);
    w.STARTCOLUMN = 0;
    w.FORMAT = uint32_t(format);
    w.FLAG = uint32_t(flag);
    w.WIDTH = uint32_t(width);
    w.GRAY = uint32_t(gray);
    w.RES = uint32_t(resolution);
    // Cleared first and filled to one byte less than its size, so a long name is cut but still
    // terminated.
    memset(w.name, 0, sizeof w.name);
    if (name) memcpy(w.name, name, strnlen(name, sizeof w.name - 1));
    return 1;
}
