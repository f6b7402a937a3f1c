// The image-window table and the delivery of the application's windows, against the simulator.
#include "imageWindows.h"
#include "clientWindows.h"
#include "codelineFixture.h"
#include "e13bRedecode.h"
#include "linkState.h"
#include "ocrEngine.h"
#include "ocrWindow.h"
#include "runRecords.h"

#include "cqcallbacks.h"
#include "cqimage.h"
#include "cqsettings.h"

#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Delivery {
    int document, index, width, height;
    bool image;
};
std::mutex deliveriesMutex;
std::vector<Delivery> deliveries;
void recordWindow(int document, int index, int width, int height, void* image) {
    std::lock_guard lock(deliveriesMutex);
    deliveries.push_back({document, index, width, height, image != nullptr});
}

void clearWindows() {
    for (int i = 0; i < kImageWindows; ++i)
        *imageWindow(i) = ImageWindow{};
}

TEST(ImageWindowTable, SetWindow) {
    clearWindows();
    const std::string longName(30, 'n');
    const struct {
        int enable, index, format;
        int result;
    } cases[] = {
        {1, 0, 1, 1},   {1, 3, 1, 1},   {1, 4, 1, -19},  {1, -1, 1, -19},
        {1, 1, 2, -20}, {2, 1, 1, -18}, {-1, 1, 1, -18},
    };
    for (const auto& c : cases) {
        ImageWindow before{};
        if (c.index >= 0 && c.index < kImageWindows) imageWindowSnapshot(c.index, before);
        EXPECT_EQ(bvSetWindow(c.enable, c.index, longName.c_str(), 77, 24, 2048, 104, c.format, 0, 200, 5),
                  c.result);
        if (c.result != 1 && c.index >= 0 && c.index < kImageWindows) {
            ImageWindow after{};
            imageWindowSnapshot(c.index, after);
            EXPECT_EQ(0, memcmp(&before, &after, sizeof before)) << "an error leaves the entry unchanged";
        }
    }
    ImageWindow w{};
    ASSERT_TRUE(imageWindowSnapshot(0, w));
    EXPECT_EQ(w.enable, 1u);
    EXPECT_EQ(w.BOTTOMROW, 24u);
    EXPECT_EQ(w.HEIGHTROW, 104u);
    EXPECT_EQ(w.STARTCOLUMN, 0u) << "the x start is not stored";
    EXPECT_EQ(w.WIDTH, 2048u);
    EXPECT_EQ(w.RES, 200u);
    EXPECT_EQ(w.FLAG, 5u);
    EXPECT_EQ(std::string(w.name), std::string(19, 'n'));
    clearWindows();
}

TEST(ImageWindowTable, Sizes) {
    ImageWindow w{};
    w.HEIGHTROW = 104;
    EXPECT_TRUE(windowReadable(w, 1656));
    EXPECT_FALSE(windowReadable(w, 0));
    w.HEIGHTROW = 0;
    EXPECT_FALSE(windowReadable(w, 1656));
    w.HEIGHTROW = 1u << 31; // 2 x lines x pixels overflows 32 bits
    EXPECT_FALSE(windowReadable(w, 1656));
    w.HEIGHTROW = 104;
    w.BOTTOMROW = 65500; // beyond the request's 16-bit field
    EXPECT_FALSE(windowReadable(w, 1656));
}

class ImageWindows : public cqtest::CodelineSimFixture {
  protected:
    void SetUp() override {
        CodelineSimFixture::SetUp();
        clearWindows();
        deliveries.clear();
        RSet.DocCounter = 7;
        RSet.InHeightFrontRed = 864;
    }
    void TearDown() override {
        clearWindows();
        CodelineSimFixture::TearDown();
    }
};

// The scanner refuses window requests: the application hears of it once and the later windows wait.
TEST_F(ImageWindows, ARefusedRequestIsReportedOnceAndEndsTheDelivery) {
    sim().inject("op=38 : refuse");
    bvOnWindowImage(recordWindow);
    ASSERT_EQ(bvSetWindow(1, 0, "a", 0, 24, 2048, 104, 1, 0, 200, 0), 1);
    ASSERT_EQ(bvSetWindow(1, 1, "b", 0, 150, 2048, 60, 1, 0, 200, 0), 1);
    EXPECT_TRUE(anyClientWindow());
    int parameter = 1;
    EXPECT_EQ(deliverClientWindows(210, parameter), 0);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].document, 7);
    EXPECT_EQ(deliveries[0].index, 0);
    EXPECT_EQ(deliveries[0].width, 0);
    EXPECT_EQ(deliveries[0].height, 0);
    EXPECT_FALSE(deliveries[0].image);
    EXPECT_EQ(parameter, 1);
    EXPECT_EQ(commandsOf(38), 1) << "window 1 is not requested after the refusal";
}

TEST_F(ImageWindows, WindowsThatAreNotRequested) {
    bvOnWindowImage(recordWindow);
    // Entry 3 can be set but is not delivered; a window too large to read is skipped.
    ASSERT_EQ(bvSetWindow(1, 3, "d", 0, 24, 2048, 104, 1, 0, 200, 0), 1);
    EXPECT_FALSE(anyClientWindow());
    ASSERT_EQ(bvSetWindow(1, 2, "c", 0, 24, 2048, 100000, 1, 0, 200, 0), 1);
    int parameter = 1;
    EXPECT_EQ(deliverClientWindows(210, parameter), 1);
    EXPECT_TRUE(deliveries.empty());
    EXPECT_EQ(commandsOf(38), 0);
    EXPECT_EQ(traceCount("window 2 of 1656 x 100000 is not read"), 1);
}

TEST_F(ImageWindows, LegacyImageModeDeliversOneEmptyWindow) {
    bvOnWindowImage(recordWindow);
    RSet.ImageMode = 1;
    ASSERT_EQ(bvSetWindow(1, 0, "a", 0, 24, 2048, 104, 1, 0, 200, 0), 1);
    ASSERT_EQ(bvSetWindow(1, 1, "b", 0, 24, 2048, 104, 1, 0, 200, 0), 1);
    int parameter = 1;
    EXPECT_EQ(deliverClientWindows(210, parameter), 1);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].index, 0);
    EXPECT_FALSE(deliveries[0].image);
    EXPECT_EQ(commandsOf(38), 0);
}

TEST_F(ImageWindows, TheOcrWindowsFollowTheirEntries) {
    setOcrEngineModuleForTest("glyphdec");
    ASSERT_TRUE(loadOcrEngine());
    linkState().mergeMode = 1;
    runRecords().defaultReadMode = 0x4;
    int parameter = 1;
    EXPECT_EQ(ocrswDecode(210, parameter), 0) << "window 4 is not enabled";
    EXPECT_EQ(storeCodelineWindow(210, parameter), 0);
    EXPECT_EQ(commandsOf(38), 0);
    *imageWindow(4) = ImageWindow{1, 24, 104, 0, 1, 0, 2048, 0, 200, {}, nullptr};
    sim().inject("op=38 every : refuse");
    EXPECT_TRUE(anyWindowOrOcrZone());
    EXPECT_EQ(ocrswDecode(210, parameter), 0) << "refused";
    EXPECT_EQ(storeCodelineWindow(210, parameter), 1) << "refused, still 1";
    EXPECT_EQ(parameter, 1);
    EXPECT_EQ(commandsOf(38), 2);
    runRecords().defaultReadMode = 0x10004;
    EXPECT_EQ(ocrswDecode(210, parameter), 0) << "window 5 for the alternative zone is not enabled";
    EXPECT_EQ(commandsOf(38), 2);
    setOcrEngineModuleForTest("");
    runRecords().defaultReadMode = 0;
}

} // namespace
