/*
 * Checks the quarter turn of previews against a plain per-pixel definition, then the margin
 * trimming built on it, then the grey and colour pictures handed to a painter. The margins found
 * by one trimming call stay readable through previewMargins and serve a later call that does not
 * search, so the order of calls within a test matters. A recording painter copies what it is given
 * into one shared record, which the compose tests clear first. The painter, the window handles and
 * the vector width outlive a test, so tests that change them set them back at their end.
 */
#include "previewRotation.h"
#include "imagingLog.h"
#include "previewHook.h"
#include "previewTransfer.h"
#include "settingsFile.h"

#include "cqcallbacks.h"

#include "vectorUnits.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(PreviewRotation, TurnedAgainstItsDefinition) {
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "256-bit registers" : "128-bit registers");
        allowWideVectors(wide);
        std::mt19937 rng(5);
        for (int round = 0; round < 60; ++round) {
            // Sides run from 1 to 70 pixels, which covers pictures smaller than a vector register
            // as well as ones that leave a remainder beside whole registers.
            const int pixels = 1 + int(rng() % 70), lines = 1 + int(rng() % 70), back = int(rng() % 2);
            Bytes src(size_t(pixels) * lines);
            for (uint8_t& v : src)
                v = uint8_t(rng());
            Bytes out(src.size());
            rotate90(pixels, lines, src.data(), out.data(), back);
            for (int j = 0; j < pixels; ++j)
                for (int q = 0; q < lines; ++q) {
                    const int line = back ? q : lines - 1 - q;
                    ASSERT_EQ(out[size_t(j) * lines + q], src[size_t(line) * pixels + j])
                        << pixels << "x" << lines;
                }
        }
    }
    // The setting would otherwise stay at 128 bits for the tests that follow.
    allowWideVectors(true);
}

// A preview in brightness: lines scan lines of pixels; the document (200) on lines [from, to) below the
// pixel top; the track and the background above the document dark (10).
Bytes preview(int pixels, int lines, int from, int to, int top) {
    Bytes b(size_t(pixels) * lines, 10);
    for (int l = from; l < to; ++l)
        for (int p = 0; p < top; ++p)
            b[size_t(l) * pixels + p] = 200;
    return b;
}

TEST(PreviewRotation, TopMarginWalkWhenEveryProbeShowsTheDocument) {
    const int pixels = 120, lines = 64;
    const Bytes src = preview(pixels, lines, 0, lines, pixels);
    Bytes out(src.size());
    EXPECT_TRUE(rotate90TrimMargins(pixels, lines, src.data(), out.data(), 1, 0));
    EXPECT_EQ(previewMargins().top, 22) << "50, 60, 40, 30, 25, 23, then 22";
    // Every line shows the document, so there is no background to cut at either end.
    EXPECT_EQ(previewMargins().start, 0);
    EXPECT_EQ(previewMargins().end, 0);
}

TEST(PreviewRotation, DocumentCutOutOfItsMargins) {
    const int pixels = 200, lines = 400;
    const Bytes src = preview(pixels, lines, 60, 330, 150);
    // The filler 0xEE differs from both brightness values, 10 and 200, so an untouched byte can be
    // told from a copied one.
    Bytes out(src.size(), 0xEE);
    ASSERT_TRUE(rotate90TrimMargins(pixels, lines, src.data(), out.data(), 1, 0));
    const PreviewMargins m = previewMargins();
    EXPECT_EQ(m.start, 60) << "60 background lines, a multiple of 4";
    EXPECT_EQ(m.end, 72) << "70 background lines rounded up";
    EXPECT_GE(m.top, 49);
    EXPECT_LE(m.top, 52);
    const int width = lines - m.start - m.end, height = pixels - m.top;
    // Front: destination column q takes source line lines - 1 - end - q.
    for (int j = 0; j < height; ++j)
        for (int q = 0; q < width; ++q)
            ASSERT_EQ(out[size_t(j) * width + q], src[size_t(lines - 1 - m.end - q) * pixels + j]);
    EXPECT_EQ(out[size_t(width) * height], 0xEE) << "nothing beyond the trimmed picture";
    // A second call without the search reuses the margins, here for the back.
    ASSERT_TRUE(rotate90TrimMargins(pixels, lines, src.data(), out.data(), 0, 1));
    EXPECT_EQ(out[0], src[size_t(m.start) * pixels]);
}

// Margins that leave no picture copy nothing: a preview narrower than the top margin's first probe,
// and margins of an earlier, longer preview reused for a short one.
TEST(PreviewRotation, MarginsWithoutAPictureCopyNothing) {
    const Bytes narrow(40 * 64, 200);
    Bytes out(narrow.size(), 0xEE);
    // The first probe at 50 lies beyond the 40 pixels, so no height is left; the margin keeps that
    // value.
    EXPECT_FALSE(rotate90TrimMargins(40, 64, narrow.data(), out.data(), 1, 0));
    EXPECT_EQ(previewMargins().top, 50);
    const Bytes longer = preview(200, 400, 100, 250, 150);
    Bytes big(longer.size());
    // This search leaves at least 100 + 150 background lines as margins, more than the 64 lines of
    // the next preview.
    ASSERT_TRUE(rotate90TrimMargins(200, 400, longer.data(), big.data(), 1, 0));
    const Bytes shorter(200 * 64, 200);
    Bytes small(shorter.size(), 0xEE);
    EXPECT_FALSE(rotate90TrimMargins(200, 64, shorter.data(), small.data(), 0, 0));
    EXPECT_EQ(small, Bytes(shorter.size(), 0xEE));
    EXPECT_EQ(out, Bytes(narrow.size(), 0xEE));
}

// What the painter received last, with a count of its calls. The pixels are a copy, so they can be
// checked after the compose call has returned.
struct Painted {
    void* window = nullptr;
    int width = 0, height = 0, rowBytes = 0, channels = 0, calls = 0;
    Bytes pixels;
};
Painted painted;
void recordPaint(void* window, const PreviewPicture& p) {
    painted.window = window;
    painted.width = p.width, painted.height = p.height, painted.rowBytes = p.rowBytes;
    painted.channels = p.channels;
    // Whole rows are copied, including the bytes of a row beyond the painted width.
    painted.pixels.assign(p.pixels, p.pixels + size_t(p.rowBytes) * p.height);
    ++painted.calls;
}

TEST(PreviewRotation, ComposedPreviewIsPaintedOnePixelNarrower) {
    int window0 = 0, window1 = 0;
    // The two integers only lend their addresses as distinct window handles.
    cqSetOnlineWin(0, &window0);
    setPreviewPainter(recordPaint);
    painted = {};
    const int pixels = 30, lines = 43;
    Bytes src(size_t(pixels) * lines);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = uint8_t(i);
    previewComposeGrey(pixels, lines, src.data(), 0, 1);
    ASSERT_EQ(painted.calls, 1);
    EXPECT_EQ(painted.window, &window0);
    EXPECT_EQ(painted.rowBytes, 40) << "lines rounded down to a multiple of 4";
    EXPECT_EQ(painted.width, 39);
    EXPECT_EQ(painted.height, 30);
    EXPECT_EQ(painted.pixels[1], src[size_t(pixels)]) << "back: column q from line q";
    cqSetOnlineWin(1, &window1);
    previewComposeGrey(pixels, lines, src.data(), 0, 0);
    EXPECT_EQ(painted.window, &window1) << "window 1 when it is set";
    setPreviewPainter(nullptr);
    // The count stays at 2, which shows that composing without a painter is allowed and paints
    // nothing.
    previewComposeGrey(pixels, lines, src.data(), 0, 0);
    EXPECT_EQ(painted.calls, 2) << "nothing without a painter";
    cqSetOnlineWin(0, nullptr);
    cqSetOnlineWin(1, nullptr);
}

// Every turned pixel i paints three: (3, 2, 1), (3, 2, 1 at i + 1), (3, 2 at i + 1, 1 at i + 1); the
// pixel after the last reads 0.
TEST(PreviewRotation, ColourPreviewOfThreePlanes) {
    setPreviewPainter(recordPaint);
    painted = {};
    const int pixels = 8, lines = 10; // 8 lines are turned
    Bytes planes[3];
    // The planes start at 0, 100 and 200 and count upwards, so a byte from the wrong plane or
    // pixel shows; plane 2 wraps to 0 at i = 56.
    for (int q = 0; q < 3; ++q) {
        planes[q].resize(size_t(pixels) * lines);
        for (size_t i = 0; i < planes[q].size(); ++i)
            planes[q][i] = uint8_t(100 * q + i);
    }
    previewComposeColor(pixels, lines, planes[0].data(), planes[1].data(), planes[2].data(), 0, 1);
    ASSERT_EQ(painted.calls, 1);
    EXPECT_EQ(painted.channels, 3);
    EXPECT_EQ(painted.width, 24) << "three pixels for each of the 8 turned columns";
    EXPECT_EQ(painted.height, 8);
    EXPECT_EQ(painted.rowBytes, 72);
    // Back: turned pixel (row j, column q) is pixel j of line q; i = 0 and i + 1 = column 1, line 1.
    auto plane = [&](int q, int line, int pixel) { return planes[q][size_t(line) * pixels + pixel]; };
    EXPECT_EQ(Bytes(painted.pixels.begin(), painted.pixels.begin() + 9),
              (Bytes{plane(2, 0, 0), plane(1, 0, 0), plane(0, 0, 0), plane(2, 0, 0), plane(1, 0, 0),
                     plane(0, 1, 0), plane(2, 0, 0), plane(1, 1, 0), plane(0, 1, 0)}));
    // The last turned pixel has index 63 and its nine bytes start at 567. Its byte 5 is the first
    // plane at index 64, one past the end.
    const size_t last = 9 * (8 * 8 - 1);
    EXPECT_EQ(painted.pixels[last + 5], 0) << "beyond the last turned pixel";
    setPreviewPainter(nullptr);
}

} // namespace
