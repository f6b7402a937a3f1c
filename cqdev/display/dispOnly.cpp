/*
 * Paints image rows, or a chosen part of them, scaled into a window with the proportions kept. The
 * exported call, the plain calls and the preview hook all end in dispOnlyRows and differ in how
 * they work out row length and channels. That function serialises painting with a mutex, because
 * the palette and bitmap header are shared and reused between calls.
 */
#include "dispOnly.h"
#include "previewHook.h"
#include "allocator.h"
#include "cqdisplay.h"
#include "cqimage.h"
#include "cqsettings.h"
#include "dibHeaders.h"
#include "traceLog.h"

#include "gui/gui.h"

#include <algorithm>
#include <mutex>

namespace {
bool legacyMode() { return RSet.ImageMode == 1; }
} // namespace

namespace {

constexpr int kHeaderWidth = 1200, kHeaderHeight = 854;

// The palette and the painting header, made for the depth of the last call. One call paints at a time.
std::mutex lock;
LogPalette* palette = nullptr;
uint8_t* header = nullptr;
int headerChannels = 0;

bool prepare(int channels) {
    // A change between 1 and 3 channels rebuilds both objects; repeated calls of the same depth
    // reuse them.
    if (palette && header && headerChannels == channels) return true;
    Lfree(palette);
    Lfree(header);
    // Cleared along with the channel count, so a failed allocation leaves no freed header behind
    // for the next call.
    header = nullptr;
    headerChannels = 0;
    palette = makeGreyPalette();
    if (!palette) {
        logWrite("E\t\t\tdispOnly logpal allocation error");
        return false;
    }
    header = channels == 3 ? makeRgbDibHeader(kHeaderWidth, kHeaderHeight) : makeGreyDibHeader(kHeaderWidth, kHeaderHeight);
    if (!header) return false;
    headerChannels = channels;
    return true;
}

} // namespace

void dispOnlyRows(void* window, const uint8_t* rows, int width, int height, size_t rowBytes, int channels, int pw,
                  int ph, int px, int py) {
    if (!window || !rows || width <= 0 || height <= 0 || (channels != 1 && channels != 3)) return;
    std::lock_guard<std::mutex> g(lock);
    if (!prepare(channels)) return;
    const gui::Rect client = gui::clientRect(window);
    // Leaves a margin of 2 pixels on each side.
    const int aw = client.right - 4, ah = client.bottom - 4;
    // A part size below 1 means the full size, clipped below: width 1200 with px = 100 and pw = 0
    // gives 1100.
    if (pw < 1) pw = width;
    if (ph < 1) ph = height;
    px = std::max(px, 0);
    py = std::max(py, 0);
    // Checked before the clipping, so the part keeps at least one pixel and the ratios below never
    // divide by zero.
    if (aw <= 0 || ah <= 0 || px >= width || py >= height) return;
    pw = std::min(pw, width - px);
    ph = std::min(ph, height - py);
    gui::invalidate(window, true);
    gui::Dc* dc = gui::beginPaint(window);
    if (!dc) return;
    // The cached header was built for a fixed size, so the real dimensions are set on every paint.
    setDibSize(header, width, height);
    // The wider of the two shapes decides which side is filled. An 800 x 400 area has ratio 2; a
    // 1200 x 400 part has ratio 3, so w = 800, h = 266 and y = 67.
    const double rw = double(aw) / ah, rp = double(pw) / ph;
    int x, y, w, h;
    if (rp >= rw) {
        w = aw;
        h = int(aw / rp);
        x = 2;
        y = (ah - h) / 2;
    } else {
        h = ah;
        w = int(ah * rp);
        y = 2;
        x = (aw - w) / 2;
    }
    // Clears the whole area inside the margin, so the bars beside or above the picture show no
    // earlier image.
    gui::fillRect(dc, {2, 2, client.right - 2, client.bottom - 2}, gui::kLightGrey);
    gui::stretchDib(dc, x, y, w, h, px, py, pw, ph, header, rows, rowBytes);
    gui::endPaint(window, dc);
}

void dispOnly(void* window, const uint8_t* rows, int width, int height, int pw, int ph, int px, int py) {
    const int channels = legacyMode() ? 3 : 1;
    // Rows are taken as padded to a multiple of 4 bytes: 10 pixels of 3 channels take 32 bytes,
    // not 30.
    dispOnlyRows(window, rows, width, height, (size_t(width) * size_t(channels) + 3) / 4 * 4, channels, pw, ph, px,
                 py);
}

namespace {

// The engine's on-line previews paint through the display.
void paintPreview(void* window, const PreviewPicture& p) {
    // The zeros select the whole picture from its top left corner.
    dispOnlyRows(window, p.pixels, p.width, p.height, size_t(p.rowBytes), p.channels, 0, 0, 0, 0);
}
// Registration happens during static initialisation, so no explicit setup call is needed.
const PreviewPainter previousPainter = setPreviewPainter(paintPreview);

} // namespace

int dispOnlyWhole(void* window, const uint8_t* rows, int width, int height) {
    dispOnly(window, rows, width, height, 0, 0, 0, 0);
    return 0;
}

CQ_EXTERN_C CQ_EXPORT int cqsDispOnly(void* window, int side, int pw, int ph, int px, int py) {
    const auto* rows = reinterpret_cast<const uint8_t*>(cqsGetImageAddress(side));
    const int width = cqsGetImageWidth(side), height = cqsGetImageHeight(side);
    if (!rows || width <= 0 || height <= 0) return -1;
    // The side's placed image has rows of its width, without padding.
    const int channels = legacyMode() ? 3 : 1;
    dispOnlyRows(window, rows, width, height, size_t(width) * size_t(channels), channels, pw, ph, px, py);
    // Tells that the side had an image; dispOnlyRows may still have returned without painting.
    return 1;
}
