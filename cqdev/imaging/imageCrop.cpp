/*
 * Cuts a window out of a bottom-up picture of one byte per pixel into a new block. The copy and
 * the whole-picture test share one clipping step, so both judge a window alike. The side record's
 * second image is replaced by such a copy.
 */
#include "imageCrop.h"
#include "allocator.h"

#include <algorithm>
#include <cstring>

namespace {

struct Window {
    int64_t left, top, width, height;
};

// The window clipped to the picture, its width rounded down to a multiple of 4.
Window clipped(int width, int height, int x, int y, int w, int h) {
    // Negative offsets count from the right or bottom edge: x = -10 in width 100 gives 90, while
    // -120 gives -20 and costs the window 20 columns.
    Window c{x < 0 ? int64_t(x) + width : x, y < 0 ? int64_t(y) + height : y, w, h};
    // A window that starts before the picture keeps only its part inside.
    if (c.left < 0) c.width += c.left, c.left = 0;
    if (c.top < 0) c.height += c.top, c.top = 0;
    if (c.left + c.width > width) c.width = width - c.left;
    if (c.top + c.height > height) c.height = height - c.top;
    c.width = c.width / 4 * 4;
    return c;
}

} // namespace

uint8_t* cropImage(const uint8_t* picture, int width, int height, int x, int y, int* w, int* h) {
    if (!picture || !w || !h || width <= 0 || height <= 0) return nullptr;
    const Window c = clipped(width, height, x, y, *w, *h);
    if (c.width <= 0 || c.height <= 0) return nullptr;
    auto* out = static_cast<uint8_t*>(Lmalloc(size_t(c.width * c.height)));
    if (!out) return nullptr;
    // Row 0 of the buffer is the picture's bottom row.
    const uint8_t* from = picture + (height - c.top - c.height) * int64_t(width) + c.left;
    // Height 100, top 10 and window height 30 start at stored row 60.
    for (int64_t row = 0; row < c.height; ++row)
        std::memcpy(out + row * c.width, from + row * width, size_t(c.width));
    *w = int(c.width);
    *h = int(c.height);
    return out;
}

bool windowIsWholePicture(int width, int height, int x, int y, int w, int h) {
    if (width <= 0 || height <= 0) return false;
    // The rounding applies here too, so a picture whose width is not a multiple of 4 never passes.
    const Window c = clipped(width, height, x, y, w, h);
    return c.left == 0 && c.top == 0 && c.width == width && c.height == height;
}

int cropSecondImage(SideRecord* r) {
    if (!r) return -18;
    ImageDescriptor& second = r->secondDescriptor;
    // Data may alias the record's own buffers, which must survive. Clearing the fields before the
    // crop leaves no stale pointer if it fails.
    if (second.Data && second.Data != r->placementBuffer && second.Data != r->image) Lfree(second.Data);
    second.Data = nullptr;
    second.Size = 0;
    int w = second.Width, h = second.Height;
    uint8_t* copy =
        cropImage(r->image, r->placedWidth, r->outputHeight, second.OffsetX, second.OffsetY, &w, &h);
    if (!copy) return -1;
    second.Data = copy;
    second.Width = uint16_t(w);
    second.Height = uint16_t(h);
    second.Size = uint32_t(w) * uint32_t(h);
    return 1;
}
