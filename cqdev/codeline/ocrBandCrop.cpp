/*
 * Cuts the dark surroundings off both ends of a code-line band. Each edge search samples columns
 * from the outside towards the middle and falls back to its margin if none qualifies; the crop
 * then copies the columns between the two edges into a new buffer.
 */
#include "ocrBandCrop.h"

#include "cqheap.h"

#include <algorithm>
#include <cstring>

namespace {

// True when fewer than about 80 % of the column is dark; for 96 rows the limit is 96 / 10 * 8 = 72
// pixels.
bool edgeColumn(const uint8_t* band, int width, int rows, int column, int threshold) {
    int dark = 0;
    for (int r = 0; r < rows; ++r)
        dark += band[size_t(r) * size_t(width) + size_t(column)] < threshold;
    return dark < (rows / 10) * 8;
}

int clampMargin(int margin, int width) {
    return std::clamp(margin, 0, std::max(0, width / 2 - 1));
}

} // namespace

// Looks at every fifth column of the left half, starting at the margin. Threshold 0 turns the
// search off.
int ocrBandLeftEdge(const uint8_t* band, int width, int rows, int leftMargin, int threshold) {
    leftMargin = clampMargin(leftMargin, width);
    if (threshold == 0) return leftMargin;
    for (int c = leftMargin; c < width / 2; c += 5)
        if (edgeColumn(band, width, rows, c, threshold)) return c;
    return leftMargin;
}

// The search starts at the last column; the margin serves only as the fallback.
int ocrBandRightEdge(const uint8_t* band, int width, int rows, int rightMargin, int threshold) {
    rightMargin = clampMargin(rightMargin, width);
    if (threshold == 0) return width - rightMargin;
    for (int c = width - 1; c > width / 2; c -= 5)
        if (edgeColumn(band, width, rows, c, threshold)) return c;
    return width - rightMargin;
}

uint8_t* cropOcrBand(const uint8_t* band, int& width, int rows, int leftMargin, int rightMargin,
                     int threshold) {
    if (!band || width <= 0 || rows <= 0) return nullptr;
    const int left = ocrBandLeftEdge(band, width, rows, leftMargin, threshold);
    const int right = ocrBandRightEdge(band, width, rows, rightMargin, threshold);
    if (right <= left) return nullptr;
    // Rounds down and adds 4, so there is at least one white column: 10 kept columns give a width
    // of 12, and 8 also give 12.
    const int w = (right - left) / 4 * 4 + 4;
    auto* out = static_cast<uint8_t*>(Lmalloc(size_t(w) * size_t(rows)));
    if (!out) return nullptr;
    memset(out, 255, size_t(w) * size_t(rows));
    const size_t keep = size_t(std::min(right - left, w));
    for (int r = 0; r < rows; ++r)
        memcpy(out + size_t(r) * size_t(w), band + size_t(r) * size_t(width) + size_t(left), keep);
    width = w;
    return out;
}
