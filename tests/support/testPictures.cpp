/*
 * Makes pictures in memory: pnm asks a callback for each sample, noise is a repeatable one with
 * values from 40 to 239, and placeSide turns column data into rows.
 */
#include "testPictures.h"

namespace cqtest {

std::string pnm(uint32_t w, uint32_t h, int channels,
                const std::function<uint8_t(uint32_t, uint32_t, int)>& value) {
    std::string s = std::string(channels == 1 ? "P5" : "P6") + "\n# a test picture\n" + std::to_string(w) +
                    " " + std::to_string(h) + "\n255\n";
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                s += char(value(x, y, c));
    return s;
}

uint8_t noise(uint32_t x, uint32_t y, int channel) {
    uint32_t v = x * 2654435761u ^ (y + 17) * 2246822519u ^ uint32_t(channel + 3) * 3266489917u;
    v ^= v >> 15;
    return uint8_t(40 + v % 200);
}

// Each column takes cb bytes, of which the first h are used, bottom pixel first. With w = 4,
// column 0 lands at x = 3 for the front and x = 0 for the back.
Bytes placeSide(const Bytes& lines, uint32_t cb, uint32_t w, uint32_t h, bool front) {
    Bytes picture(size_t(w) * h, 0);
    for (uint32_t k = 0; k < w; ++k)
        for (uint32_t j = 0; j < h; ++j)
            picture[size_t(h - 1 - j) * w + (front ? w - 1 - k : k)] = lines[size_t(k) * cb + j];
    return picture;
}

} // namespace cqtest
