#include "imageReduction.h"

uint8_t* halveImage(uint8_t* picture, int* width, int* height) {
    if (!picture || !width || !height) return nullptr;
    const int64_t w = *width, nw = w / 8 * 4, nh = *height / 2;
    if (nw <= 0 || nh <= 0) return nullptr;
    // Output row r lies at or before input row 2r, and each output byte before the two it comes from.
    for (int64_t r = 0; r < nh; ++r) {
        const uint8_t* a = picture + 2 * r * w;
        const uint8_t* b = a + w;
        uint8_t* out = picture + r * nw;
        for (int64_t c = 0; c < nw; ++c)
            out[c] = uint8_t((a[2 * c] + a[2 * c + 1] + b[2 * c] + b[2 * c + 1]) / 4);
    }
    *width = int(nw);
    *height = int(nh);
    return picture;
}

int reduceMainImage(SideRecord* r) {
    if (!r || !r->image) return -1;
    int w = r->placedWidth, h = r->outputHeight;
    if (!halveImage(r->image, &w, &h)) return -1;
    r->placedWidth = w;
    r->outputHeight = h;
    return 1;
}
