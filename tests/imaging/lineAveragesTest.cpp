/*
 * These tests check the mean brightness of each row in a window of an image, for 8-bit pixels, for
 * 1-bit pixels (as a percentage of set bits) and for a JPEG file decoded first. The raw-buffer
 * functions write one value per row into the caller's array and return the mean of those values,
 * or -1 when they refuse the window. The file function returns a status and hands out an array
 * with its length. Arrays and counts start with marker values such as -7 and -1, so a write that
 * should not happen shows up as a changed element.
 */
#include "cqheap.h"
#include "cqimage.h"
#include "cqlines.h"
#include "processes.h"
#include "tempDir.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// 8-bit rows: pixel (x, y) = x + 10 y.
Bytes ramp(int width, int height) {
    // The cast makes the product a size_t before it is used as a length. With 20 x 6 the largest
    // value is 19 + 50 = 69, so nothing wraps in 8 bits and the expected means can be worked out
    // by hand.
    Bytes b(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b[size_t(y) * width + x] = uint8_t(x + 10 * y);
    return b;
}

TEST(LineAverages, MeansOfTheWindowsRows) {
    const Bytes image = ramp(20, 6);
    // More elements than the window has rows, so that the five after the third must still hold -7.
    std::vector<int> out(8, -7);
    // Rows 1 to 3, columns 4 to 7: means 5.5 + 10 y truncated.
    EXPECT_EQ(UByteLineAverages(image.data(), 20, 6, 4, 1, 4, 3, out.data()), 25);
    // Columns 4 to 7 average (4 + 5 + 6 + 7) / 4 = 5.5, which gives 15.5, 25.5 and 35.5. Each is
    // cut to a whole number, and the result is 75 / 3 = 25.
    EXPECT_EQ(out, (std::vector<int>{15, 25, 35, -7, -7, -7, -7, -7}));
    // Width and height 0, or beyond the edge, reach to the edge.
    EXPECT_EQ(UByteLineAverages(image.data(), 20, 6, 10, 4, 0, 99, out.data()), 59);
    // Columns 10 to 19 average 14.5, so row 4 gives 54.5 and row 5 gives 64.5, both cut. The
    // height of 99 is clipped to these two rows, and the result is (54 + 64) / 2 = 59.
    EXPECT_EQ(out[0], 54);
    EXPECT_EQ(out[1], 64);
}

// Windows that are empty after clipping, or start before the image, write nothing.
TEST(LineAverages, EmptyWindowsWriteNothing) {
    const Bytes image = ramp(20, 6);
    struct Case {
        int width, height, x, y, w, h;
    } cases[] = {
        {20, 6, 20, 0, 4, 1}, {20, 6, 0, 6, 4, 1},  {20, 6, -1, 0, 4, 1}, {20, 6, 0, -2, 4, 1},
        {20, 6, 0, 0, -4, 1}, {20, 6, 0, 0, 4, -1}, {0, 6, 0, 0, 0, 0},   {20, 0, 0, 0, 0, 0},
    };
    // A size of 0 means "to the edge", but a negative size is refused, and so is a start equal to
    // the width or height, where no pixel is left.
    for (const Case& c : cases) {
        std::vector<int> out(8, -7);
        EXPECT_EQ(UByteLineAverages(image.data(), c.width, c.height, c.x, c.y, c.w, c.h, out.data()), -1)
            << c.x << "," << c.y << " " << c.w << "x" << c.h;
        EXPECT_EQ(out, std::vector<int>(8, -7));
        EXPECT_EQ(BitLinePercentages(image.data(), c.width, c.height, c.x, c.y, c.w, c.h, out.data()), -1);
        EXPECT_EQ(out, std::vector<int>(8, -7));
    }
    std::vector<int> out(1);
    EXPECT_EQ(UByteLineAverages(nullptr, 20, 6, 0, 0, 0, 0, out.data()), -1);
    EXPECT_EQ(UByteLineAverages(image.data(), 20, 6, 0, 0, 0, 0, nullptr), -1);
}

TEST(LineAverages, PercentagesOfSetBits) {
    // Rows of 32 pixels (4 bytes).
    const Bytes image = {0xFF, 0x00, 0x0F, 0x01, 0xAA, 0xAA, 0xAA, 0xAA, 0x00, 0x00, 0x00, 0x00};
    // Row 0 has 8 + 0 + 4 + 1 = 13 set bits of 32, or 40.6, cut to 40. 0xAA sets every second bit,
    // so row 1 gives 50. The result is 90 / 3 = 30.
    std::vector<int> out(4, -7);
    EXPECT_EQ(BitLinePercentages(image.data(), 32, 3, 0, 0, 0, 0, out.data()), (40 + 50 + 0) / 3);
    EXPECT_EQ(out, (std::vector<int>{40, 50, 0, -7})) << "13 of 32 bits: 40 %";
    // From byte 1 (x 8 to 15 read as byte 1), two whole bytes.
    EXPECT_EQ(BitLinePercentages(image.data(), 32, 3, 12, 0, 17, 1, out.data()), 25);
    // Bytes 1 and 2 of row 0 are 0x00 and 0x0F, so 4 of 16 bits are set. The 17 pixels asked for
    // count as two bytes, the odd one being dropped.
    EXPECT_EQ(out[0], 25);
}

TEST(LineAverages, BitWindowsWithoutAWholeByte) {
    // All bits are set, so a row measured by mistake would write 100 over the marker.
    const Bytes image(1001, 0xFF);
    std::vector<int> out(4, -7);
    EXPECT_EQ(BitLinePercentages(image.data(), 1001, 1, 0, 0, 0, 0, out.data()), -1)
        << "width not a multiple of 8";
    EXPECT_EQ(BitLinePercentages(image.data(), 64, 1, 0, 0, 7, 1, out.data()), -1) << "a window of 7 pixels";
    EXPECT_EQ(BitLinePercentages(image.data(), 64, 1, 60, 0, 0, 1, out.data()), -1) << "4 pixels to the edge";
    EXPECT_EQ(out, std::vector<int>(4, -7));
}

// A 1000 x 600 JPEG written by ImageMagick: bands of 8 rows, 60 and 190 in turn (row 0 starts a 60 band),
// with the 8 columns at each side white.
std::string bandedJpeg(const cqtest::TempDir& dir) {
    std::string pgm = "P5\n1000 600\n255\n";
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 1000; ++x)
            pgm += char(x < 8 || x >= 992 ? 255 : (y / 8) % 2 ? 190 : 60);
    dir.write("bands.pgm", pgm);
    const std::string jpeg = dir.file("bands.jpg");
    // JPEG codes blocks of 8 x 8 pixels. The bands and the white columns end on block edges, so
    // each block has a single shade and the coding barely changes it. An empty name tells the
    // caller that the conversion failed.
    if (cqtest::runCommand("convert " + dir.file("bands.pgm") + " -quality 100 " + jpeg).status != 0) return "";
    return jpeg;
}

TEST(LineAveragesFromFile, MeasuresTheWindowInsideTheMargins) {
    cqtest::TempDir dir;
    const std::string jpeg = bandedJpeg(dir);
    ASSERT_FALSE(jpeg.empty()) << "ImageMagick's convert is needed";
    int* means = static_cast<int*>(Lmalloc(4 * sizeof(int))); // a previous array, given back
    int count = -1;
    // The margins are left, top, right and bottom. They leave 1000 - 16 = 984 columns, which is a
    // multiple of 8, and a status of 5 means success.
    ASSERT_EQ(LineAveragesFromFile(jpeg.c_str(), 8, 10, 8, 20, &means, &count), 5);
    ASSERT_EQ(count, 570) << "600 rows less 10 at the top and 20 at the bottom";
    for (int i = 0; i < count; ++i) {
        const int expected = ((10 + i) / 8) % 2 ? 190 : 60; // rows 10 to 579, without the white columns
        ASSERT_NEAR(means[i], expected, 1) << "line " << i;
    }
    // Margins whose window is not a multiple of 8 wide take the window's width rounded down.
    ASSERT_EQ(LineAveragesFromFile(jpeg.c_str(), 8, 0, 11, 0, &means, &count), 5);
    // 1000 - 8 - 11 leaves 981 columns, rounded down to 976. This call was handed the array of the
    // first one, and the single Lfree below releases what means holds at the end.
    EXPECT_EQ(count, 600);
    EXPECT_NEAR(means[0], 60, 1) << "976 columns from column 8 reach no white column";
    Lfree(means);
}

TEST(LineAveragesFromFile, RefusesWhatItCannotMeasure) {
    cqtest::TempDir dir;
    const std::string jpeg = bandedJpeg(dir);
    ASSERT_FALSE(jpeg.empty()) << "ImageMagick's convert is needed";
    dir.write("broken.jpg", "not a picture");
    int* means = nullptr;
    int count = -1;
    // A file that cannot be opened or decoded gives -4, while a bad argument or a window with
    // nothing to measure gives -1.
    EXPECT_EQ(LineAveragesFromFile(dir.file("missing.jpg").c_str(), 0, 0, 0, 0, &means, &count), -4);
    EXPECT_EQ(LineAveragesFromFile(dir.file("broken.jpg").c_str(), 0, 0, 0, 0, &means, &count), -4);
    EXPECT_EQ(LineAveragesFromFile(jpeg.c_str(), 0, 300, 0, 300, &means, &count), -1) << "no line left";
    // 1000 - 500 - 496 leaves 4 columns, which round down to no columns at all.
    EXPECT_EQ(LineAveragesFromFile(jpeg.c_str(), 500, 0, 496, 0, &means, &count), -1) << "4 columns";
    EXPECT_EQ(LineAveragesFromFile(jpeg.c_str(), -1, 0, 0, 0, &means, &count), -1);
    EXPECT_EQ(LineAveragesFromFile(nullptr, 0, 0, 0, 0, &means, &count), -1);
    EXPECT_EQ(means, nullptr) << "nothing handed out";
    EXPECT_EQ(count, -1);
}

TEST(JpegFileSize, WidthAndHeightOfAFile) {
    cqtest::TempDir dir;
    const std::string jpeg = bandedJpeg(dir);
    ASSERT_FALSE(jpeg.empty()) << "ImageMagick's convert is needed";
    EXPECT_EQ(cqReadImageWidth(jpeg.c_str()), 1000);
    EXPECT_EQ(cqReadImageHeight(jpeg.c_str()), 600);
    // A file that cannot be read has size 0, which is distinct from the negative code for a null
    // name.
    EXPECT_EQ(cqReadImageWidth(dir.file("missing.jpg").c_str()), 0);
    EXPECT_EQ(cqReadImageHeight(dir.file("missing.jpg").c_str()), 0);
    EXPECT_EQ(cqReadImageWidth(nullptr), -19);
}

} // namespace
