#include "imageWindows.h"
#include "callbacks.h"

#include "cqimage.h"

#include <cstring>

namespace {
ImageWindow windows[kImageWindows];
}

ImageWindow* imageWindow(int index) { return index >= 0 && index < kImageWindows ? &windows[index] : nullptr; }

bool anyClientWindow() {
    if (!callbacks().windowImage) return false;
    for (int i = 0; i < 3; ++i)
        if (windows[i].enable) return true;
    return false;
}

bool anyWindowOrOcrZone() { return windows[4].enable == 1 || windows[5].enable == 1 || anyClientWindow(); }

CQ_EXTERN_C CQ_EXPORT int bvSetWindow(int enable, int index, const char* name, int, int bottomRow, int width, int height,
                                      int format, int gray, int resolution, int flag) {
    if (enable < 0 || enable > 1) return -18;
    if (index < 0 || index > 3) return -19;
    if (format != 1) return -20;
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
    memset(w.name, 0, sizeof w.name);
    if (name) memcpy(w.name, name, strnlen(name, sizeof w.name - 1));
    return 1;
}
