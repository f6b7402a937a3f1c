#include "windowTransfer.h"

#include "vectorUnits.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Two scan lines of three pixels: line 0 = 1 2 3, line 1 = 4 5 6.
TEST(WindowImage, RotationOfTwoLines) {
    const Bytes src = {1, 2, 3, 4, 5, 6};
    Bytes out(12, 0xEE);
    EXPECT_EQ(rotateWindowImage(src.data(), out.data(), 3, 2, 1, 1), 1);
    EXPECT_EQ(out, (Bytes{3, 6, 2, 5, 1, 4, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE})) << "row i: pixel 2 - i";
    EXPECT_EQ(rotateWindowImage(src.data(), out.data(), 3, 2, 1, 0), 1);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), (Bytes{6, 3, 5, 2, 4, 1}))
        << "mirror 0: the lines reversed";
    Bytes white(12, 255);
    EXPECT_EQ(rotateWindowImage(src.data(), white.data(), 3, 2, 2, 1), -1);
    EXPECT_EQ(white, Bytes(12, 255));
}

TEST(WindowImage, RotationAgainstItsDefinition) {
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "256-bit registers" : "128-bit registers");
        allowWideVectors(wide);
        std::mt19937 rng(11);
        for (int round = 0; round < 50; ++round) {
            const int pixels = 1 + int(rng() % 60), lines = 1 + int(rng() % 60), mirror = int(rng() % 2);
            Bytes src(size_t(pixels) * lines);
            for (uint8_t& v : src)
                v = uint8_t(rng());
            Bytes out(src.size());
            ASSERT_EQ(rotateWindowImage(src.data(), out.data(), pixels, lines, 1, mirror), 1);
            for (int i = 0; i < pixels; ++i)
                for (int j = 0; j < lines; ++j) {
                    const int line = mirror ? j : lines - 1 - j;
                    ASSERT_EQ(out[size_t(i) * lines + j], src[size_t(line) * pixels + pixels - 1 - i]);
                }
        }
    }
    allowWideVectors(true);
}

// Planes of two scan lines (n = 6) of row span m = 2: pixel j of line k at k x m + j; rows 0 to 2.
TEST(WindowImage, PlanesInterleavedBlueGreenRed) {
    const Bytes red = {10, 11, 12, 13, 14}, green = {20, 21, 22, 23, 24}, blue = {30, 31, 32, 33, 34};
    Bytes out(18, 0xEE);
    EXPECT_EQ(interleaveRgbPlanes(red.data(), green.data(), blue.data(), 5, 6, 2, out.data(), out.size()), 0);
    EXPECT_EQ(out, (Bytes{34, 24, 14, 32, 22, 12,   // row 0: pixel 2 of line 1, then of line 0
                          33, 23, 13, 31, 21, 11,   // row 1: pixel 1
                          32, 22, 12, 30, 20, 10})) // row 2: pixel 0
        << "the last scan line first across each row";
}

// Planes of exactly their pixels: the highest position of the last line lies one byte beyond and reads
// white; the buffers are exact, so ASan sees any read or write beyond them.
TEST(WindowImage, ShortPlanesReadWhiteBeyondTheirEnd) {
    const Bytes red = {10, 11, 12, 13}, green = {20, 21, 22, 23}, blue = {30, 31, 32, 33};
    Bytes out(18, 0xEE);
    EXPECT_EQ(interleaveRgbPlanes(red.data(), green.data(), blue.data(), 4, 6, 2, out.data(), out.size()), 0);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), (Bytes{255, 255, 255, 32, 22, 12}));
    Bytes small(17, 0xEE);
    EXPECT_EQ(interleaveRgbPlanes(red.data(), green.data(), blue.data(), 4, 6, 2, small.data(), small.size()),
              -1);
    EXPECT_EQ(small, Bytes(17, 0xEE)) << "a destination too small for rows 0 to m is not written";
    EXPECT_EQ(interleaveRgbPlanes(red.data(), green.data(), blue.data(), 4, -6, 2, out.data(), out.size()),
              -1);
    EXPECT_EQ(interleaveRgbPlanes(red.data(), green.data(), blue.data(), 4, 2, 2, out.data(), out.size()), 0)
        << "fewer than three columns: no scan line";
}

} // namespace
