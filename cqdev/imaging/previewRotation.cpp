/*
 * Turns preview lines into columns and can cut margins, which are kept in one shared variable
 * between calls. A searching call must therefore come before the calls that reuse its result.
 */
#include "previewRotation.h"
#include "edgeSearch.h"
#include "transposeKernel.h"

#include <algorithm>

namespace {

PreviewMargins margins;

int roundUp4(int v) {
    return (v + 3) / 4 * 4;
}

// The top margin walk: pixel pixels - o of every eighth line from the last, against the level.
int topMargin(int pixels, int lines, const uint8_t* src, int level) {
    // Fewer than 8 lines still give one sample, the last line.
    const int samples = std::max(1, lines / 8);
    int o = 50, s = 20;
    bool turned = false;
    while (s > 0 && o <= pixels / 2) {
        const int column = pixels - o;
        if (column < 0 || column >= pixels) break;
        int64_t sum = 0;
        for (int j = 0; j < samples; ++j)
            sum += src[int64_t(lines - 1 - 8 * j) * pixels + column];
        // A mean below the level moves inward by s; otherwise the walk probes s / 2 further once,
        // then steps back and halves s. Where all is bright, o runs 50, 60, 40, 30, 25, 23, 22.
        if (sum / samples < level) {
            o += s;
            turned = false;
        } else {
            if (!turned)
                o += s / 2;
            else
                o -= s, s /= 2;
            turned = true;
        }
    }
    return std::max(o, 0);
}

} // namespace

const PreviewMargins& previewMargins() {
    return margins;
}

void rotate90(int pixels, int lines, const uint8_t* src, uint8_t* dst, int back) {
    if (!src || !dst || pixels <= 0 || lines <= 0) return;
    transposeLines(src, pixels, lines, pixels, dst + (back ? 0 : lines - 1), lines, back ? 1 : -1, false);
}

bool rotate90TrimMargins(int pixels, int lines, const uint8_t* src, uint8_t* dst, int search, int back) {
    if (!src || !dst || pixels <= 0 || lines <= 0) return false;
    if (search) {
        margins = {};
        const int plane = back ? 1 : 0;
        // Subtracted from 255 to match the brightness values in the source.
        const int along = 255 - cutHeldAlong(plane), across = 255 - cutHeldAcross(plane);
        const int64_t bytes = int64_t(pixels) * lines;
        int top = topMargin(pixels, lines, src, across);
        int start = findMarginStart(src, pixels, bytes, along);
        // Starts at the last byte; the span leaves out the start margin and the 32 lines after it.
        int end = findDoc2(src + bytes - 1, pixels, (int64_t(lines) - (start + 32)) * pixels, along);
        end = roundUp4(end);
        if (search >= 4)
            start = roundUp4(start);
        else if (start % 4 != 0)
            start += 4 - start % 4;
        margins = {start, end, top};
    }
    const PreviewMargins& m = margins;
    // Checked on every call, since the margins may come from a picture of another size.
    const int width = lines - m.start - m.end, height = pixels - m.top;
    if (m.start < 0 || m.end < 0 || m.top < 0 || width <= 0 || height <= 0) return false;
    transposeLines(src + int64_t(m.start) * pixels, pixels, width, height, dst + (back ? 0 : width - 1),
                   width, back ? 1 : -1, false);
    return true;
}
