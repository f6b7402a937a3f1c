// Painting on the offscreen canvas of a window.
#include "guiState.h"

#include "plat/thread.h"

#include <algorithm>
#include <cstring>

namespace gui {
using namespace detail;

// Handed out by beginPaint and getDc and freed by endPaint or releaseDc. The shared pointer keeps
// the canvas alive for drawing even if the window is destroyed in between.
struct Dc {
    std::shared_ptr<Window> window;
    BkMode mode = BkMode::Opaque;
};

namespace {

// Built from single bytes, so neither the alignment of p nor the byte order of the host matters.
// Bytes FF FF FF FF give -1, which stretchDib refuses as a size.
int32_t le32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

} // namespace

bool invalidate(Hwnd h, bool erase) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    auto w = findLocked(h);
    if (!w) return false;
    w->invalid = true;
    // Erase requests add up: a later call with erase false does not cancel an earlier one, since
    // beginPaint alone resets the flag.
    w->erase = w->erase || erase;
    if (w->kind == Kind::Dialog) changedLocked(); // a dialog is drawn by the window services
    s.changed.notify_all();
    return true;
}

bool updateWindow(Hwnd h) {
    auto w = find(h);
    if (!w || w->thread != plat::currentThreadId()) return false;
    bool invalid;
    {
        std::lock_guard<std::mutex> g(state().lock);
        invalid = w->invalid;
    }
    // Sent after the lock is released, because a paint handler calling beginPaint takes the same
    // non-recursive mutex.
    if (invalid) sendMessage(h, WM_PAINT, 0, 0);
    return true;
}

Dc* beginPaint(Hwnd h) {
    std::shared_ptr<Window> w;
    bool erase;
    {
        std::lock_guard<std::mutex> g(state().lock);
        w = findLocked(h);
        if (!w) return nullptr;
        // Cleared before any drawing, so an invalidate() that arrives during the paint marks the
        // window again and is not lost.
        w->invalid = false;
        erase = w->erase;
        w->erase = false;
    }
    if (erase) {
        std::lock_guard<std::mutex> c(w->canvas.lock);
        std::fill(w->canvas.pixels.begin(), w->canvas.pixels.end(), toCanvasColour(w->background));
        // The text records describe what is on the pixels, so they go when the pixels are wiped.
        // Without an erase both stay and new output is added to them.
        w->canvas.texts.clear();
    }
    return new Dc{w};
}

void endPaint(Hwnd, Dc* dc) {
    if (!dc) return;
    {
        std::lock_guard<std::mutex> c(dc->window->canvas.lock);
        // A finished paint raises both counters; releaseDc raises the version alone, so paintCount
        // leaves out drawing done through getDc.
        ++dc->window->canvas.paints;
        ++dc->window->canvas.version;
    }
    delete dc;
    changed();
}

Dc* getDc(Hwnd h) {
    auto w = find(h);
    return w ? new Dc{w} : nullptr;
}

void releaseDc(Hwnd, Dc* dc) {
    if (!dc) return;
    {
        std::lock_guard<std::mutex> c(dc->window->canvas.lock);
        ++dc->window->canvas.version;
    }
    delete dc;
    changed();
}

void fillRect(Dc* dc, const Rect& r, uint32_t colour) {
    if (!dc) return;
    Canvas& c = dc->window->canvas;
    std::lock_guard<std::mutex> g(c.lock);
    const uint32_t v = toCanvasColour(colour);
    // Right and bottom are exclusive, and clipping to the canvas makes an empty or outlying
    // rectangle draw nothing.
    for (int y = std::max(0, r.top); y < std::min(c.height, r.bottom); ++y)
        for (int x = std::max(0, r.left); x < std::min(c.width, r.right); ++x) c.pixels[size_t(y) * c.width + x] = v;
}

void setBkMode(Dc* dc, BkMode mode) {
    if (dc) dc->mode = mode;
}

void textOut(Dc* dc, int x, int y, const char* text, uint32_t colour) {
    if (!dc || !text) return;
    Canvas& c = dc->window->canvas;
    std::lock_guard<std::mutex> g(c.lock);
    c.texts.push_back({x, y, text, colour, dc->mode == BkMode::Transparent});
    drawText(c, x, y, text, toCanvasColour(colour), dc->mode == BkMode::Opaque);
}

// Copies a bottom-up bitmap of 1, 8 or 24 bits per pixel, scaled by nearest neighbour. A negative
// width or height mirrors the image, running left or up from x, y.
bool stretchDib(Dc* dc, int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
                const uint8_t* info, const uint8_t* bits, size_t rowBytes) {
    if (!dc || !info || !bits || width == 0 || height == 0 || srcWidth <= 0 || srcHeight <= 0) return false;
    const int imageWidth = le32(info + 4);
    const int imageHeight = le32(info + 8);
    const int depth = info[14] | info[15] << 8;
    if (imageWidth <= 0 || imageHeight <= 0 || (depth != 1 && depth != 8 && depth != 24)) return false;
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32
    // * 4 = 16 bytes.
    if (rowBytes == 0) rowBytes = (size_t(imageWidth) * size_t(depth) + 31) / 32 * 4;
    const uint8_t* palette = info + 40;
    auto colourOf = [&](int sx, int row) -> uint32_t {
        const uint8_t* p = bits + size_t(row) * rowBytes;
        if (depth == 24) {
            p += size_t(sx) * 3;
            return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
        // With 1 bit per pixel the leftmost pixel is the highest bit: column 10 is in byte 1,
        // shifted right by 5.
        const int index = depth == 8 ? p[sx] : (p[sx / 8] >> (7 - sx % 8)) & 1;
        const uint8_t* e = palette + 4 * index;
        return uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
    };
    const int aw = width < 0 ? -width : width;
    const int ah = height < 0 ? -height : height;
    Canvas& c = dc->window->canvas;
    std::lock_guard<std::mutex> g(c.lock);
    std::vector<int> columns(static_cast<size_t>(aw));
    // Worked out once for all rows, in 64 bits so the product cannot overflow. Four source columns
    // on two pixels pick columns 0 and 2.
    for (int i = 0; i < aw; ++i) columns[size_t(i)] = srcX + int(int64_t(i) * srcWidth / aw);
    for (int j = 0; j < ah; ++j) {
        const int dy = height > 0 ? y + j : y - j;
        if (dy < 0 || dy >= c.height) continue;
        // Row 0 of the data is the bottom of the image, so the count runs backwards: srcY 0,
        // srcHeight 4 and ah 2 read rows 3 and 1.
        const int row = srcY + srcHeight - 1 - int(int64_t(j) * srcHeight / ah);
        if (row < 0 || row >= imageHeight) continue;
        uint32_t* out = c.pixels.data() + size_t(dy) * size_t(c.width);
        for (int i = 0; i < aw; ++i) {
            const int dx = width > 0 ? x + i : x - i;
            const int sx = columns[size_t(i)];
            if (dx < 0 || dx >= c.width || sx < 0 || sx >= imageWidth) continue;
            out[dx] = colourOf(sx, row);
        }
    }
    return true;
}

uint32_t canvasPixel(Hwnd h, int x, int y) {
    auto w = find(h);
    if (!w) return 0;
    Canvas& c = w->canvas;
    std::lock_guard<std::mutex> g(c.lock);
    // The result 0 for a point off the canvas or an unknown window cannot be told from a black
    // pixel.
    if (x < 0 || y < 0 || x >= c.width || y >= c.height) return 0;
    return c.pixels[size_t(y) * c.width + x];
}

std::vector<TextOp> textOps(Hwnd h) {
    auto w = find(h);
    if (!w) return {};
    std::lock_guard<std::mutex> g(w->canvas.lock);
    return w->canvas.texts;
}

int paintCount(Hwnd h) {
    auto w = find(h);
    if (!w) return 0;
    std::lock_guard<std::mutex> g(w->canvas.lock);
    return w->canvas.paints;
}

uint64_t canvasVersion(Hwnd h) {
    auto w = find(h);
    if (!w) return 0;
    std::lock_guard<std::mutex> g(w->canvas.lock);
    return w->canvas.version;
}

} // namespace gui
