/*
 * Holds one painter for the whole process and calls it on the painting thread.
 */
#include "previewHook.h"

#include "cqcallbacks.h"

#include <atomic>

namespace {
std::atomic<PreviewPainter> painter{nullptr};
}

PreviewPainter setPreviewPainter(PreviewPainter p) {
    return painter.exchange(p);
}

void previewPaint(void* window, const PreviewPicture& picture) {
    // One load serves both test and call, so a concurrent removal cannot cause a null call.
    PreviewPainter p = painter;
    if (!p || !picture.pixels || picture.width <= 0 || picture.height <= 0) return;
    p(window, picture);
}

void* previewWindow() {
    void* w = cqGetOnlineWin(1);
    return w ? w : cqGetOnlineWin(0);
}
