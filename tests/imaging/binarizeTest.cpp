#include "binarize.h"
#include "allocator.h"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes run(const Bytes& grey, int width, int height, uint32_t method, uint32_t p) {
    Bytes out(binariseRowBytes(width) * height, 0xEE);
    EXPECT_EQ(binarise(grey.data(), out.data(), width, height, method, p), 1);
    return out;
}

TEST(Binarise, FixedThreshold) {
    EXPECT_EQ(run({100, 200, 127, 128, 0, 255, 128, 127}, 8, 1, kBinariseFixed, 128), Bytes{0xA9});
    // Against a plain reference, every remainder width: the bits beyond the last pixel are 1.
    std::mt19937 rng(5);
    for (int w = 1; w <= 17; ++w) {
        Bytes grey(size_t(w) * 3);
        for (uint8_t& v : grey)
            v = uint8_t(rng());
        const Bytes got = run(grey, w, 3, kBinariseFixed, 100);
        const size_t r = binariseRowBytes(w);
        Bytes want(r * 3, 0);
        for (int y = 0; y < 3; ++y) {
            for (size_t x = size_t(w); x < r * 8; ++x)
                want[y * r + x / 8] |= uint8_t(0x80 >> (x % 8));
            for (int x = 0; x < w; ++x)
                if (grey[size_t(y) * w + x] < 100) want[y * r + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
        EXPECT_EQ(got, want) << "width " << w;
    }
}

TEST(Binarise, RowsOfTwelvePixelsTakeTwoBytes) {
    EXPECT_EQ(run(Bytes(12, 255), 12, 1, kBinariseFixed, 128), (Bytes{0x00, 0x0F}));
    EXPECT_EQ(run(Bytes(12, 0), 12, 1, kBinariseFixed, 128), (Bytes{0xFF, 0xFF}));
}

TEST(Binarise, LineAverage) {
    struct Case {
        const char* name;
        Bytes row;
        uint32_t p;
        Bytes want;
    } cases[] = {
        // mean 200, p 20: t = 206; 150 black and the level falls to 190; 195 white; 189 black
        {"running level", {150, 195, 189, 213, 213, 213, 213, 214}, 20, {0xA0}},
        // 50 black, the level falls to 90; 95 is above it but below 100: black
        {"dark pixels", {50, 95, 250, 250, 250, 250, 250, 250}, 20, {0xC0}},
        // p 480: the threshold floor 110 - 120 = -10, every pixel white
        {"threshold below zero", {0, 10, 50, 100, 0, 0, 0, 0, 3, 7}, 480, {0x00, 0x3F}},
        // the remaining pixels follow p, not 40: mean 147, t = 166; 90 black, level 110; 120 white
        {"remaining pixels, level",
         {150, 150, 150, 150, 150, 150, 150, 150, 160, 90, 120, 200},
         20,
         {0xFF, 0xCF}},
        // and have no test against 100: 70 black, level 90; 95 white
        {"remaining pixels, dark",
         {150, 150, 150, 150, 150, 150, 150, 150, 70, 95, 200, 200},
         20,
         {0xFF, 0x8F}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.row, int(c.row.size()), 1, kBinariseLineAverage, c.p), c.want) << c.name;
}

// The row mean counts every pixel of a wide row: with a mean of exactly 161 the threshold is 177, so the
// first pixel (176) is black; one pixel lost or miscounted gives a mean of 160, threshold 176, and a white
// first pixel.
TEST(Binarise, LineAverageOfAWideRow) {
    for (int width : {2061, 1024, 1031, 4096 + 7}) {
        Bytes row(size_t(width), 161);
        row[0] = 176;
        row[1] = 177; // the sum stays below 161 × (width + 1)
        const Bytes got = run(row, width, 1, kBinariseLineAverage, 20);
        EXPECT_EQ(got[0], 0xBF) << "width " << width;
    }
}

// The eight-pixel white runs the fast paths skip give the bits of the pixel-by-pixel rules, on rows of
// long white runs broken by dark marks, of every width up to 90 and at every parameter class.
TEST(Binarise, WhiteRunsGiveThePixelByPixelResult) {
    auto reference = [](const Bytes& row, int64_t p, bool average) {
        const int width = int(row.size());
        int64_t sum = 0;
        for (uint8_t v : row) sum += v;
        int64_t t = p, u = 0;
        if (average) {
            t = std::max<int64_t>(std::min<int64_t>((3 * (sum / width) + 225) / 4 - p + 20, 230), 110 - p / 4);
            u = t;
        }
        Bytes out(binariseRowBytes(width), 0);
        for (int x = 0; x < width; ++x) {
            const bool tail = x >= width / 8 * 8;
            const int64_t v = row[size_t(x)];
            bool black = v < t;
            if (average) {
                const int64_t step = tail ? p : 40;
                black = v < t && (v < u || (!tail && v < 100));
                if (v >= t) u = t;
                else if (black && v < u - step) u = v + step;
            }
            if (black) out[size_t(x / 8)] |= uint8_t(0x80u >> (x % 8));
        }
        if (width % 8) out.back() |= uint8_t(0xFFu >> (width % 8));
        return out;
    };
    std::mt19937 random(7);
    for (int round = 0; round < 4000; ++round) {
        const int width = 1 + int(random() % 90);
        Bytes row(static_cast<size_t>(width), 0);
        // white at or above every threshold (at most 230), marks anywhere below
        for (auto& v : row) v = uint8_t(random() % 6 ? 231 + random() % 25 : random() % 231);
        const uint32_t p = std::array<uint32_t, 5>{0, 20, 30, 255, 480}[random() % 5];
        EXPECT_EQ(run(row, width, 1, kBinariseLineAverage, p), reference(row, p, true)) << "round " << round;
        EXPECT_EQ(run(row, width, 1, kBinariseFixed, p), reference(row, p, false)) << "round " << round;
    }
}

TEST(Binarise, AdaptiveFirstRow) {
    // 200 and 210 white (t 175, then 185); 150 black (t 175); 175 black; 176 white (t 151); 160 white;
    // 150 black (t 175); 255 white
    EXPECT_EQ(run({200, 210, 150, 175, 176, 160, 150, 255}, 8, 1, kBinariseAdaptive, 20), Bytes{0x32});
}

TEST(Binarise, AdaptiveBandsFromTheRowAbove) {
    // Row 2 follows the mean 250 of row 1: with p 0, above 220 white and below 130 black whatever the
    // neighbours.
    const Bytes grey = {200, 200, 200, 200, 200, 200, 200, 200, //
                        250, 250, 250, 250, 250, 250, 250, 250, //
                        221, 129, 221, 129, 221, 129, 221, 129};
    const Bytes out = run(grey, 8, 3, kBinariseAdaptive, 0);
    EXPECT_EQ(out[2], 0x55);
}

TEST(Binarise, AdaptiveNeighbourRules) {
    // Two rows of two pixels; p 40 and row 1 on the level 190 give the band 115..185. Row 0 sets the state
    // (the colour of its last pixel) and the pixels above; the case is pixel 0 of row 1, whose left
    // neighbour is the last pixel of row 0.
    struct Case {
        const char* name;
        uint8_t up, left; // row 0
        uint8_t v;
        bool black;
    } cases[] = {
        {"white state, white above, far below", 200, 200, 150, true},
        {"white state, white above, near", 200, 200, 170, false},
        {"black, black above, left as up, far above", 100, 100, 180, true},
        {"black, black above, left darker, far above", 120, 100, 180, true},
        {"black, black above, left darker, near", 120, 100, 130, true},
        {"black, black above, up darker, far above", 100, 110, 160, false},
        {"black, black above, up darker, near", 100, 110, 135, true},
        {"white, black above, far below left", 100, 200, 130, true},
        {"white, black above, between", 100, 200, 160, false},
        {"white, black above, near up", 100, 180, 140, true},
        {"black, white above, far above left", 200, 100, 170, false},
        {"black, white above, far below up", 200, 100, 140, true},
        {"black, white above, near left", 200, 150, 180, true},
        {"black, white above, near up", 200, 150, 160, false},
        {"above the band", 100, 100, 186, false},
        {"below the band", 200, 200, 114, true},
    };
    for (const Case& c : cases) {
        const Bytes out = run({c.up, c.left, c.v, 250}, 2, 2, kBinariseAdaptive, 40);
        EXPECT_EQ(out[1], (c.black ? 0x80 : 0x00) | 0x3F) << c.name;
    }
}

TEST(Binarise, DibRowsArePaddedToFourBytes) {
    // Width 10: input rows of 12 bytes, output rows of 4 (2 bytes of bits, 2 filler bytes left alone).
    EXPECT_EQ(binariseSourceStride(10, BinariseLayout::Dib), 12u);
    EXPECT_EQ(binariseDestinationStride(10, BinariseLayout::Dib), 4u);
    Bytes grey(12 * 2, 0); // padding bytes 0 would read as black pixels
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 10; ++x)
            grey[y * 12 + x] = x < 3 ? 10 : 240;
    Bytes out(4 * 2, 0xEE);
    ASSERT_EQ(binarise(grey.data(), out.data(), 10, 2, kBinariseFixed, 128, BinariseLayout::Dib), 1);
    EXPECT_EQ(out, (Bytes{0xE0, 0x3F, 0xEE, 0xEE, 0xE0, 0x3F, 0xEE, 0xEE}));
    // Method 2 takes the last pixel of the row before as the left neighbour, not a padding byte.
    Bytes a(4 * 2, 0xEE), b(4 * 2, 0xEE);
    Bytes packed(20);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 10; ++x)
            packed[y * 10 + x] = grey[y * 12 + x];
    ASSERT_EQ(binarise(grey.data(), a.data(), 10, 2, kBinariseAdaptive, 20, BinariseLayout::Dib), 1);
    ASSERT_EQ(binarise(packed.data(), b.data(), 10, 2, kBinariseAdaptive, 20), 1);
    EXPECT_EQ(Bytes(a.begin(), a.begin() + 2), Bytes(b.begin(), b.begin() + 2));
    EXPECT_EQ(Bytes(a.begin() + 4, a.begin() + 6), Bytes(b.begin() + 2, b.begin() + 4));
}

TEST(Binarise, UnknownMethodWritesNothing) {
    Bytes out(2, 0xEE);
    EXPECT_EQ(binarise(Bytes(8, 0).data(), out.data(), 8, 1, 3, 128), 0);
    EXPECT_EQ(out, (Bytes{0xEE, 0xEE}));
    EXPECT_EQ(binarise(nullptr, out.data(), 8, 1, 0, 128), 0);
}

void* noMemory(size_t) {
    return nullptr;
}

TEST(BinariseImage, MakesTheBufferWithSpareRoom) {
    const int w = 21, h = 5;
    Bytes grey(size_t(w) * h, 255);
    grey[0] = 0;
    const BinarisedImage b = binariseImage(grey.data(), w, h, kBinariseFixed, 128);
    ASSERT_EQ(b.result, 1);
    ASSERT_NE(b.data, nullptr);
    EXPECT_EQ(b.width, 24u);
    EXPECT_EQ(b.size, 15u);
    EXPECT_EQ(b.data[0], 0x80);
    EXPECT_EQ(b.data[2], 0x07);
    for (size_t i = b.size; i < (3 + 1) * size_t(h); ++i)
        EXPECT_EQ(b.data[i], 255) << i;
    Lfree(b.data);

    EXPECT_EQ(binariseImage(grey.data(), w, h, 3, 128).result, -1) << "an unknown method is refused";
    EXPECT_EQ(binariseImage(grey.data(), w, h, 3, 128).data, nullptr);
    allocSetTestAllocator(noMemory);
    const BinarisedImage none = binariseImage(grey.data(), w, h, kBinariseAdaptive, 20);
    allocSetTestAllocator(nullptr);
    EXPECT_EQ(none.result, 0);
    EXPECT_EQ(none.data, nullptr);
}

} // namespace
