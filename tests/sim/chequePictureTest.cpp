// The cheques the simulator draws when a stack gives no picture: each document its own from its seed, a
// tint that fades under the red light the main images are taken with, writing and print over the whole
// form, and a plain band for the code line.
#include "stack/stackReader.h"
#include "synth/cheque.h"
#include "synth/patterns.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

using cqsim::DocumentEntry;
using cqsim::Raster;

constexpr int kRedDark = 100; // below this the red light shows ink

Raster front(uint32_t seed, int document = 1, const DocumentEntry& e = {}) {
    return cqsim::generatedPicture(e, document, 0, seed);
}

uint32_t mm(double v) {
    return uint32_t(v * cqsim::kPatternDpi / 25.4);
}

TEST(ChequePicture, IsTheDefaultAndEachDocumentIsItsOwn) {
    EXPECT_EQ(DocumentEntry{}.pattern, DocumentEntry::Pattern::Cheque);
    const cqsim::StackContents stack = cqsim::readStackText("[Doc1]\nPattern=id\n[Doc2]\nPattern=cheque\n");
    ASSERT_EQ(stack.docs.size(), 2u);
    EXPECT_TRUE(stack.warnings.empty());
    EXPECT_EQ(stack.docs[1].pattern, DocumentEntry::Pattern::Cheque);

    const Raster a = front(101), again = front(101), b = front(102, 2);
    ASSERT_EQ(a.channels, 3);
    EXPECT_EQ(a.data, again.data) << "the same seed draws the same cheque";
    ASSERT_EQ(a.data.size(), b.data.size());
    // Not only the number differs: the written fields do, all across the form.
    int differingColumns = 0;
    for (uint32_t x = 0; x < a.width; x += 8) {
        bool differs = false;
        for (uint32_t y = mm(15); y < a.height - mm(cqsim::kClearBandMM) && !differs; ++y)
            differs = (a.at(x, y, 0) < kRedDark) != (b.at(x, y, 0) < kRedDark);
        differingColumns += differs;
    }
    EXPECT_GT(differingColumns, int(a.width / 8 / 3));
}

TEST(ChequePicture, TheTintFadesUnderRedLightAndTheFormIsWrittenAllOver) {
    const DocumentEntry e;
    for (uint32_t seed : {1u, 7u, 12345u}) {
        SCOPED_TRACE(seed);
        const Raster r = front(seed);
        const uint32_t upper = r.height - mm(cqsim::kClearBandMM);
        // Every part of the form above the band carries print or writing, dark in red light.
        const uint32_t cellW = r.width / 3, cellH = upper / 2;
        for (uint32_t cy = 0; cy < 2; ++cy)
            for (uint32_t cx = 0; cx < 3; ++cx) {
                int dark = 0;
                for (uint32_t y = cy * cellH; y < (cy + 1) * cellH; ++y)
                    for (uint32_t x = cx * cellW; x < (cx + 1) * cellW; ++x)
                        dark += r.at(x, y, 0) < kRedDark;
                EXPECT_GT(dark, 150) << "cell " << cx << "," << cy;
            }
        // The ground is the paper within a few levels in red, and a visible tint in blue.
        long ground = 0, blueSum = 0, light = 0;
        for (uint32_t y = 0; y < upper; ++y)
            for (uint32_t x = 0; x < r.width; ++x) {
                const int red = r.at(x, y, 0);
                if (red < kRedDark) continue;
                ++light;
                if (red >= e.paper - 6 && red <= e.paper) {
                    ++ground;
                    blueSum += r.at(x, y, 2);
                }
            }
        EXPECT_GT(ground, light * 97 / 100) << "nothing but ink departs from the paper in red";
        EXPECT_LT(blueSum / ground, e.paper - 25) << "the tint shows under blue light";
        // The band of the code line is the plain ground colour.
        for (uint32_t y = upper; y < r.height; ++y)
            for (uint32_t x = 0; x < r.width; ++x)
                ASSERT_EQ(r.at(x, y, 0), e.paper) << x << "," << y;
    }
}

TEST(ChequePicture, TheBackIsGreyWithItsEndorsementAndFollowsThePaper) {
    DocumentEntry e;
    e.paper = 200;
    std::vector<uint8_t> previous;
    for (int document = 1; document <= 4; ++document) {
        SCOPED_TRACE(document);
        const Raster r = cqsim::generatedPicture(e, document, 1, 50u + uint32_t(document));
        ASSERT_EQ(r.channels, 1);
        long dark = 0, ground = 0;
        for (uint32_t y = 0; y < r.height; ++y)
            for (uint32_t x = 0; x < r.width; ++x) {
                const int v = r.at(x, y, 0);
                ASSERT_LE(v, e.paper);
                dark += v < kRedDark;
                ground += v >= e.paper - 6;
            }
        EXPECT_GT(dark, 1000) << "the endorsement's print";
        EXPECT_GT(ground, long(r.width * r.height) * 9 / 10);
        EXPECT_NE(r.data, previous);
        previous = r.data;
    }
}

TEST(ChequePicture, SmallDocumentsKeepTheirSizeAndTheirBand) {
    DocumentEntry e;
    e.widthMM = 60;
    e.heightMM = 25;
    const Raster r = front(3, 1, e);
    EXPECT_EQ(r.width, uint32_t(std::lround(60 * 200 / 25.4)));
    EXPECT_EQ(r.height, uint32_t(std::lround(25 * 200 / 25.4)));
    for (uint32_t y = r.height - mm(cqsim::kClearBandMM); y < r.height; ++y)
        for (uint32_t x = 0; x < r.width; ++x)
            ASSERT_EQ(r.at(x, y, 0), e.paper);
}

} // namespace
