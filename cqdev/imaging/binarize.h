// Binarisation of 8-bit grey images (0 black, 255 white) into 1-bit rows: most significant bit first,
// 1 black. A row takes (width + 7) / 8 bytes; the bits of its last byte beyond the last pixel are 1.
// Rows are processed in memory order.
#pragma once
#include <cstddef>
#include <cstdint>

// Methods: 0 fixed threshold p (black below p); 1 threshold from each row's mean with a running level,
// p the relative threshold; 2 adaptive edge follower that also looks at the row above, p the difference
// threshold.
constexpr uint32_t kBinariseFixed = 0;
constexpr uint32_t kBinariseLineAverage = 1;
constexpr uint32_t kBinariseAdaptive = 2;

enum class BinariseLayout {
    Packed, // rows follow each other with no gap (the new image mode)
    Dib,    // input and output rows padded to whole 4-byte groups (the legacy image mode's DIB rows)
};

constexpr size_t binariseRowBytes(int width) {
    return (size_t(width) + 7) / 8;
}
constexpr size_t binariseSourceStride(int width, BinariseLayout layout) {
    return layout == BinariseLayout::Dib ? (size_t(width) + 3) / 4 * 4 : size_t(width);
}
constexpr size_t binariseDestinationStride(int width, BinariseLayout layout) {
    return layout == BinariseLayout::Dib ? (binariseRowBytes(width) + 3) / 4 * 4 : binariseRowBytes(width);
}

// Writes `height` rows of 1-bit pixels into destination (the bytes of a DIB row beyond its bits are not
// touched). 1, or 0 with nothing written for a method other than 0, 1 or 2 or bad arguments.
int binarise(const uint8_t* source, uint8_t* destination, int width, int height, uint32_t method,
             uint32_t parameter, BinariseLayout layout = BinariseLayout::Packed);

// What binariseImage makes for an image descriptor.
struct BinarisedImage {
    int result = 0; // 1 made; 0 no memory; -1 method not 0, 1 or 2, or bad size
    uint8_t* data =
        nullptr; // from Lmalloc, owned by the caller: (r + r / 2) × height bytes, r = (width + 7) / 8,
                 // the 1-bit rows first, the rest spare room (for the G4 code) filled with 255
    uint32_t width = 0; // 8 r: the descriptor's new width
    uint32_t size = 0;  // r × height: the descriptor's new size
};

// Binarises packed 8-bit rows into a new buffer. The 8-bit data is not released here. On failure the
// result carries no buffer and the descriptor stays as it was.
BinarisedImage binariseImage(const uint8_t* grey, uint32_t width, uint32_t height, uint32_t method,
                             uint32_t parameter);
