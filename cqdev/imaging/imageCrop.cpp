#include "imageCrop.h"
#include "allocator.h"

#include <algorithm>
#include <cstring>

uint8_t* cropImage(const uint8_t* picture, int width, int height, int x, int y, int* w, int* h) {
    if (!picture || !w || !h || width <= 0 || height <= 0) return nullptr;
    int64_t left = x < 0 ? int64_t(x) + width : x;
    int64_t top = y < 0 ? int64_t(y) + height : y;
    int64_t cw = *w, ch = *h;
    // A window that starts before the picture keeps only its part inside.
    if (left < 0) cw += left, left = 0;
    if (top < 0) ch += top, top = 0;
    if (left + cw > width) cw = width - left;
    if (top + ch > height) ch = height - top;
    cw = cw / 4 * 4;
    if (cw <= 0 || ch <= 0) return nullptr;
    auto* out = static_cast<uint8_t*>(Lmalloc(size_t(cw * ch)));
    if (!out) return nullptr;
    // Row 0 of the buffer is the picture's bottom row.
    const uint8_t* from = picture + (height - top - ch) * int64_t(width) + left;
    for (int64_t row = 0; row < ch; ++row)
        std::memcpy(out + row * cw, from + row * width, size_t(cw));
    *w = int(cw);
    *h = int(ch);
    return out;
}

int cropSecondImage(SideRecord* r) {
    if (!r) return -18;
    ImageDescriptor& second = r->secondDescriptor;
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
