#include "cqlines.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// 8-bit rows: pixel (x, y) = x + 10 y.
Bytes ramp(int width, int height) {
    Bytes b(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b[size_t(y) * width + x] = uint8_t(x + 10 * y);
    return b;
}

TEST(LineAverages, MeansOfTheWindowsRows) {
    const Bytes image = ramp(20, 6);
    std::vector<int> out(8, -7);
    // Rows 1 to 3, columns 4 to 7: means 5.5 + 10 y truncated.
    EXPECT_EQ(UByteLineAverages(image.data(), 20, 6, 4, 1, 4, 3, out.data()), 25);
    EXPECT_EQ(out, (std::vector<int>{15, 25, 35, -7, -7, -7, -7, -7}));
    // Width and height 0, or beyond the edge, reach to the edge.
    EXPECT_EQ(UByteLineAverages(image.data(), 20, 6, 10, 4, 0, 99, out.data()), 59);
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
    std::vector<int> out(4, -7);
    EXPECT_EQ(BitLinePercentages(image.data(), 32, 3, 0, 0, 0, 0, out.data()), (40 + 50 + 0) / 3);
    EXPECT_EQ(out, (std::vector<int>{40, 50, 0, -7})) << "13 of 32 bits: 40 %";
    // From byte 1 (x 8 to 15 read as byte 1), two whole bytes.
    EXPECT_EQ(BitLinePercentages(image.data(), 32, 3, 12, 0, 17, 1, out.data()), 25);
    EXPECT_EQ(out[0], 25);
}

TEST(LineAverages, BitWindowsWithoutAWholeByte) {
    const Bytes image(1001, 0xFF);
    std::vector<int> out(4, -7);
    EXPECT_EQ(BitLinePercentages(image.data(), 1001, 1, 0, 0, 0, 0, out.data()), -1)
        << "width not a multiple of 8";
    EXPECT_EQ(BitLinePercentages(image.data(), 64, 1, 0, 0, 7, 1, out.data()), -1) << "a window of 7 pixels";
    EXPECT_EQ(BitLinePercentages(image.data(), 64, 1, 60, 0, 0, 1, out.data()), -1) << "4 pixels to the edge";
    EXPECT_EQ(out, std::vector<int>(4, -7));
}

} // namespace
