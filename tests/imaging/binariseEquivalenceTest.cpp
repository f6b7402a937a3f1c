// The binarisation's fast paths give, bit for bit, what the rules give pixel by pixel: every method, a
// range of parameters that crosses every threshold and clamp, both row layouts, on cheque-like pictures
// and on pictures made to sit on the thresholds, to flip the states often and to end rows at every
// remainder of 8 and 16.
#include "binariseByPixel.h"
#include "binarize.h"
#include "chequePictures.h"
#include "vectorUnits.h"

#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Picture {
    std::string name;
    int width, height;
    Bytes pixels; // packed rows
};

Picture made(std::string name, int w, int h, const std::function<uint8_t(int, int, std::mt19937&)>& value) {
    Picture p{std::move(name), w, h, Bytes(size_t(w) * size_t(h))};
    std::mt19937 rng(unsigned(w * 7919 + h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.pixels[size_t(y) * size_t(w) + size_t(x)] = value(x, y, rng);
    return p;
}

Picture cheque(int w, int h, unsigned seed) {
    const cqtest::GreyPicture c = cqtest::chequePicture(w, h, seed);
    return {"cheque " + std::to_string(w) + "x" + std::to_string(h), w, h, c.pixels};
}

std::vector<Picture> pictures() {
    auto band = [](int lo, int hi) {
        return [lo, hi](int, int, std::mt19937& r) { return uint8_t(lo + int(r() % unsigned(hi - lo + 1))); };
    };
    // A tinted background crossed by dark strokes of random length: the states flip at stroke edges.
    auto strokes = [](int, int, std::mt19937& r) {
        return uint8_t(r() % 9 == 0 ? 20 + r() % 110 : 185 + r() % 45);
    };
    std::vector<Picture> v = {cheque(577, 263, 1), cheque(1024, 61, 2), cheque(1150, 40, 3),
                              cheque(33, 40, 4)};
    for (int w : {1, 7, 8, 9, 15, 16, 17, 23, 24, 31, 32, 33, 47, 100})
        v.push_back(made("noise width " + std::to_string(w), w, 9, band(0, 255)));
    v.push_back(made("around 100", 61, 30, band(90, 112)));
    v.push_back(made("around the lower band", 77, 30, band(98, 140)));
    v.push_back(made("around the upper band", 77, 30, band(180, 235)));
    v.push_back(made("tinted", 203, 40, band(150, 215)));
    v.push_back(made("strokes", 259, 60, strokes));
    v.push_back(made("runs", 130, 40, [](int x, int y, std::mt19937& r) {
        return uint8_t(((x + 3 * y) / (1 + int(r() % 3))) % 11 < 4 ? 40 + r() % 60 : 160 + r() % 70);
    }));
    for (int period : {1, 2, 3, 5, 8, 9})
        v.push_back(made("stripes of " + std::to_string(period), 45, 6,
                         [period](int x, int, std::mt19937&) { return uint8_t(x / period % 2 ? 30 : 220); }));
    for (int value : {0, 127, 128, 255})
        v.push_back(made("flat " + std::to_string(value), 37, 5,
                         [value](int, int, std::mt19937&) { return uint8_t(value); }));
    v.push_back(
        made("gradient", 256, 8, [](int x, int y, std::mt19937&) { return uint8_t((x + 31 * y) & 255); }));
    return v;
}

// The picture's rows in the layout; DIB padding bytes get values no rule should read.
Bytes laidOut(const Picture& p, BinariseLayout layout) {
    const size_t stride = binariseSourceStride(p.width, layout);
    Bytes rows(stride * size_t(p.height), 0);
    for (int y = 0; y < p.height; ++y)
        for (size_t x = 0; x < stride; ++x)
            rows[size_t(y) * stride + x] =
                int(x) < p.width ? p.pixels[size_t(y) * size_t(p.width) + x] : uint8_t(x * 37 + 5);
    return rows;
}

TEST(BinariseEquivalence, FastPathsGiveThePixelByPixelBits) {
    const uint32_t parameters[] = {0,   1,   5,   10,  20,  25,  30,   40,         60,        100,
                                   128, 200, 254, 255, 256, 480, 1000, 0x7FFFFFFF, 0xFFFFFFFF};
    int compared = 0;
    const std::vector<Picture> all = pictures();
    for (bool wide : {true, false}) {
        allowWideVectors(wide); // the 256-bit loops where the processor has them, and the 128-bit ones
        for (const Picture& p : all)
            for (BinariseLayout layout : {BinariseLayout::Packed, BinariseLayout::Dib}) {
                const Bytes rows = laidOut(p, layout);
                const size_t outBytes = binariseDestinationStride(p.width, layout) * size_t(p.height);
                for (uint32_t method : {kBinariseFixed, kBinariseLineAverage, kBinariseAdaptive})
                    for (uint32_t parameter : parameters) {
                        Bytes ours(outBytes, 0xEE), want(outBytes, 0xEE);
                        ASSERT_EQ(
                            binarise(rows.data(), ours.data(), p.width, p.height, method, parameter, layout),
                            1);
                        cqtest::byPixel::binarise(rows.data(), want.data(), p.width, p.height, method,
                                                  parameter, layout);
                        size_t first = 0;
                        while (first < outBytes && ours[first] == want[first])
                            ++first;
                        ASSERT_EQ(first, outBytes)
                            << p.name << (layout == BinariseLayout::Dib ? ", DIB rows" : "") << ", method "
                            << method << ", p " << parameter << ": byte " << first << " (row "
                            << first / binariseDestinationStride(p.width, layout) << ") is "
                            << int(ours[first]) << ", the rules give " << int(want[first])
                            << (wide ? "" : ", 128-bit registers");
                        ++compared;
                    }
            }
    }
    allowWideVectors(true);
    EXPECT_GT(compared, 2000);
}

} // namespace
