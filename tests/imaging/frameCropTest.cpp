/*
 * Exercises the steps that work on a finished grey picture: blackening a frame around it, cutting
 * a window out of it and halving it. The pictures are stored bottom row first, while window
 * offsets count from the top, so the crop tests fill pixels with values that reveal their column
 * and buffer row. Sizes travel with the data, either in the record or through pointers that the
 * calls update, and the tests check them along with the pixels.
 */
#include "allocator.h"
#include "blackFrame.h"
#include "imageCrop.h"
#include "imageReduction.h"
#include "sideFixtures.h"
#include "sideGeometry.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <numeric>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A record whose placement buffer holds a picture of width x height (and spare bytes) of value 0xEE.
cqtest::SidePtr framed(int width, int height, int frame, int spare = 0) {
    cqtest::SidePtr r(allocSideRecord());
    // The buffer size is recorded with the spare bytes included, so the picture may end before the
    // buffer does.
    r->placementBufferSize = width * height + spare;
    r->placementBuffer = static_cast<uint8_t*>(Lmalloc(size_t(r->placementBufferSize)));
    std::fill(r->placementBuffer, r->placementBuffer + r->placementBufferSize, 0xEE);
    r->placedWidth = width;
    r->outputHeight = height;
    // The frame width is held in a byte, so 255 is the widest frame a case can ask for.
    r->mainDescriptor.FrameWidth = uint8_t(frame);
    return r;
}

// The picture drawn as rows of '#' (0) and '.' (0xEE), bottom row first.
std::vector<std::string> rowsOf(const SideRecord& r) {
    std::vector<std::string> rows;
    for (int y = 0; y < r.outputHeight; ++y) {
        std::string row;
        // Only an exact 0 counts as blackened; a pixel darkened to another value would show as
        // '.'.
        for (int x = 0; x < r.placedWidth; ++x)
            row += r.placementBuffer[y * r.placedWidth + x] == 0 ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

TEST(Frame, TwoPixelsAroundTenBySix) {
    cqtest::SidePtr r = framed(10, 6, 2);
    EXPECT_EQ(blackenFrame(r.get()), 1);
    // Two rows at the bottom and two at the top are black, and the two rows between keep columns 2
    // to 7.
    EXPECT_EQ(rowsOf(*r), (std::vector<std::string>{"##########", "##########", "##......##", "##......##",
                                                    "##########", "##########"}));
}

// Frames as wide as the picture, or wider, blacken it whole and stay inside it (ASan watches the spare
// bytes' neighbours; the spare bytes themselves stay untouched).
TEST(Frame, WideFramesStayInsideThePicture) {
    // In 6 x 3 the top and bottom bands overlap in the middle row, and in 3 x 6 the side bands
    // overlap in the middle column. A frame of 0 changes nothing and still returns 1.
    struct Case {
        int width, height, frame;
        std::vector<std::string> rows;
    } cases[] = {
        {6, 3, 2, {"######", "######", "######"}},
        {3, 6, 2, {"###", "###", "###", "###", "###", "###"}},
        {5, 5, 255, {"#####", "#####", "#####", "#####", "#####"}},
        {4, 1, 0, {"...."}},
    };
    for (const Case& c : cases) {
        cqtest::SidePtr r = framed(c.width, c.height, c.frame, 7);
        EXPECT_EQ(blackenFrame(r.get()), 1);
        EXPECT_EQ(rowsOf(*r), c.rows) << c.width << "x" << c.height << " frame " << c.frame;
        EXPECT_EQ(Bytes(r->placementBuffer + c.width * c.height, r->placementBuffer + r->placementBufferSize),
                  Bytes(7, 0xEE));
    }
}

TEST(Frame, PictureLargerThanItsBufferIsRefused) {
    cqtest::SidePtr r = framed(10, 6, 2);
    // Seven rows of 10 need 70 bytes where the buffer has 60. The count below shows that the
    // refusal comes before any pixel is written.
    r->outputHeight = 7;
    EXPECT_EQ(blackenFrame(r.get()), -1);
    EXPECT_EQ(std::count(r->placementBuffer, r->placementBuffer + 60, 0), 0);
    EXPECT_EQ(blackenFrame(nullptr), -1);
}

// A picture of 1000 x 10 whose pixel at column x, buffer row y holds (x + 7 y) mod 256.
Bytes numbered(int width, int height) {
    Bytes p(size_t(width) * height);
    // Values repeat every 256 columns, so a comparison tells columns apart only within that
    // distance.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p[size_t(y) * width + x] = uint8_t(x + 7 * y);
    return p;
}

TEST(Crop, WindowCountedFromTheRightAndTheTop) {
    const Bytes p = numbered(1000, 10);
    // A negative x counts from the right edge: -100 starts at column 1000 - 100 = 900, which
    // leaves 100 of the 103 columns asked for.
    int w = 103, h = 4;
    uint8_t* c = cropImage(p.data(), 1000, 10, -100, 1, &w, &h);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(w, 100) << "clipped, then rounded down to a multiple of 4";
    EXPECT_EQ(h, 4);
    // Top row 1 is buffer row 8; the copy starts at buffer row 10 - 1 - 4 = 5, column 900.
    EXPECT_EQ(c[0], uint8_t(900 + 7 * 5));
    // The last pixel confirms that output rows are 100 bytes apart and keep the buffer's
    // bottom-first order: column 999 of buffer row 8.
    EXPECT_EQ(c[3 * 100 + 99], uint8_t(999 + 7 * 8));
    Lfree(c);
}

// Hostile windows: before the picture, beyond it, empty after clipping, narrower than 4 pixels.
TEST(Crop, HostileWindows) {
    const Bytes p = numbered(40, 10);
    struct Case {
        const char* name;
        int x, y, w, h;
        bool made;
        int column, bufferRow, width, height;
    } cases[] = {
        {"far left of the picture", -5000, 0, 100, 2, false, 0, 0, 0, 0},
        {"starts left, reaches in", -45, 0, 20, 2, true, 0, 8, 12, 2},
        {"far below the picture", 0, -500, 8, 4, false, 0, 0, 0, 0},
        {"starts below, reaches in", 0, -12, 8, 5, true, 0, 7, 8, 3},
        {"right of the picture", 40, 0, 8, 2, false, 0, 0, 0, 0},
        {"under the picture", 0, 10, 8, 2, false, 0, 0, 0, 0},
        {"three pixels wide", 4, 0, 3, 2, false, 0, 0, 0, 0},
        {"negative width", 4, 0, -8, 2, false, 0, 0, 0, 0},
        {"negative height", 4, 0, 8, -2, false, 0, 0, 0, 0},
        {"to the corner", 36, 9, 400, 400, true, 36, 0, 4, 1},
    };
    // "starts left" begins at 40 - 45 = -5, so 15 of its 20 columns remain and round down to 12.
    // "starts below" begins at 10 - 12 = -2, two rows above the top, so 3 of its 5 rows remain,
    // from buffer row 10 - 3 = 7.
    for (const Case& c : cases) {
        int w = c.w, h = c.h;
        uint8_t* out = cropImage(p.data(), 40, 10, c.x, c.y, &w, &h);
        EXPECT_EQ(out != nullptr, c.made) << c.name;
        if (!out) {
            // A refused window leaves the caller's width as it was passed in.
            EXPECT_EQ(w, c.w) << c.name;
            continue;
        }
        EXPECT_EQ(w, c.width) << c.name;
        EXPECT_EQ(h, c.height) << c.name;
        EXPECT_EQ(out[0], uint8_t(c.column + 7 * c.bufferRow)) << c.name;
        Lfree(out);
    }
}

TEST(Crop, SecondImageOfTheRecord) {
    EXPECT_EQ(cropSecondImage(nullptr), -18);
    cqtest::SidePtr r(allocSideRecord());
    Bytes p = numbered(40, 10);
    r->image = p.data();
    r->placedWidth = 40;
    r->outputHeight = 10;
    ImageDescriptor& second = r->secondDescriptor;
    // From column 8 there are 40 - 8 = 32 columns left, and from top row 2 there are 8 rows, which
    // end at buffer row 0; the first byte is therefore 8 + 7 * 0.
    second.OffsetX = 8, second.OffsetY = 2, second.Width = 40, second.Height = 20;
    EXPECT_EQ(cropSecondImage(r.get()), 1);
    ASSERT_NE(second.Data, nullptr);
    EXPECT_EQ(second.Width, 32) << "clipped to the right edge";
    EXPECT_EQ(second.Height, 8);
    EXPECT_EQ(second.Size, 32u * 8);
    EXPECT_EQ(second.Data[0], uint8_t(8));
    // A second cut releases the first buffer (LeakSanitizer would see it otherwise).
    second.OffsetX = 100;
    // Column 100 lies outside the 40 columns. The failed cut must also clear Data, or it would
    // still point to the released buffer.
    EXPECT_EQ(cropSecondImage(r.get()), -1);
    EXPECT_EQ(second.Data, nullptr);
    // The pixels belong to the vector, not to the record, so they are detached before the record
    // goes.
    r->image = nullptr;
}

TEST(Halving, OddSizesDropTheirLastColumnsAndRow) {
    const int w0 = 1001, h0 = 7;
    Bytes p(size_t(w0) * h0);
    std::iota(p.begin(), p.end(), 0);
    // Halving writes into its own input, so the expected means need an untouched copy.
    const Bytes original = p;
    int w = w0, h = h0;
    EXPECT_EQ(halveImage(p.data(), &w, &h), p.data());
    EXPECT_EQ(w, 500);
    EXPECT_EQ(h, 3);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            auto at = [&](int y, int x) { return int(original[size_t(y) * w0 + x]); };
            // Each result is the mean of a 2 x 2 block with the remainder dropped. The first block
            // holds 0, 1, 233 and 234, as 1001 wraps to 233, giving 468 / 4 = 117.
            int want =
                (at(2 * r, 2 * c) + at(2 * r, 2 * c + 1) + at(2 * r + 1, 2 * c) + at(2 * r + 1, 2 * c + 1)) /
                4;
            ASSERT_EQ(p[size_t(r) * w + c], want) << r << "," << c;
        }
}

TEST(Halving, MainImageOfTheRecord) {
    cqtest::SidePtr r(allocSideRecord());
    EXPECT_EQ(reduceMainImage(r.get()), -1) << "no picture";
    EXPECT_EQ(reduceMainImage(nullptr), -1);
    Bytes p(16 * 4, 100);
    r->image = p.data();
    r->placedWidth = 16, r->outputHeight = 4;
    EXPECT_EQ(reduceMainImage(r.get()), 1);
    EXPECT_EQ(r->placedWidth, 8);
    EXPECT_EQ(r->outputHeight, 2);
    // Both refused sizes still fit in the 64 bytes of p. Seven columns are too few, and a single
    // row would halve to none.
    r->placedWidth = 7, r->outputHeight = 4;
    EXPECT_EQ(reduceMainImage(r.get()), -1) << "a picture narrower than 8 halves to nothing";
    EXPECT_EQ(r->placedWidth, 7);
    r->placedWidth = 16, r->outputHeight = 1;
    EXPECT_EQ(reduceMainImage(r.get()), -1);
    r->image = nullptr;
}

} // namespace
