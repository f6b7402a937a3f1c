// The image-window table and the delivery of the application's windows, against the simulator.
#include "imageWindows.h"
#include "clientWindows.h"
#include "codelineFixture.h"
#include "e13bRedecode.h"
#include "linkState.h"
#include "ocrEngine.h"
#include "ocrWindow.h"
#include "runRecords.h"
#include "standIns.h"
#include "windowImageStore.h"

#include "cqcallbacks.h"
#include "cqimage.h"
#include "cqsettings.h"
#include "cqutil.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Checks the image-window table on its own and then what is read and delivered from it. Entries
// are set through bvSetWindow() or written directly, and deliverClientWindows(), ocrswDecode() and
// storeCodelineWindow() turn them into requests to the simulated scanner. Results show up in the
// recorded callbacks, the window store, the decoder's log and the parameter, which goes from 1 to
// 3 once a window has been read whole. Table, settings, link state and callbacks are global, so
// the fixture clears them around each test.
struct Delivery {
    int document, index, width, height;
    bool image;
};
// Held while the callback appends, so that calls from different threads can't damage the list.
std::mutex deliveriesMutex;
std::vector<Delivery> deliveries;
void recordWindow(int document, int index, int width, int height, void* image) {
    std::lock_guard lock(deliveriesMutex);
    // Just the presence of the image is kept, not its address, so no test depends on how long the
    // buffer lives after the callback.
    deliveries.push_back({document, index, width, height, image != nullptr});
}

std::mutex errorsMutex;
std::vector<int> errors;
void recordError(int code) {
    std::lock_guard lock(errorsMutex);
    errors.push_back(code);
}

void clearWindows() {
    // The image pointer is overwritten and nothing is freed, so the entries must not own a buffer
    // when this runs.
    for (int i = 0; i < kImageWindows; ++i)
        *imageWindow(i) = ImageWindow{};
}

TEST(ImageWindowTable, SetWindow) {
    clearWindows();
    const std::string longName(30, 'n');
    const struct {
        int enable, index, format;
        // An index outside 0 to 3 gives -19, a format of 2 gives -20, and an enable other than 0
        // or 1 gives -18. The table itself goes further: entries 4 and 5 exist, but the tests
        // below fill them directly.
        int result;
    } cases[] = {
        {1, 0, 1, 1},   {1, 3, 1, 1},   {1, 4, 1, -19},  {1, -1, 1, -19},
        {1, 1, 2, -20}, {2, 1, 1, -18}, {-1, 1, 1, -18},
    };
    for (const auto& c : cases) {
        ImageWindow before{};
        // The index -1 has no entry to copy, so it is left out; 4 lies in the table and is
        // compared although bvSetWindow() refuses it.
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
    // Entry 0 still holds the values of the first case, as no later case uses that index.
    EXPECT_EQ(w.enable, 1u);
    EXPECT_EQ(w.BOTTOMROW, 24u);
    EXPECT_EQ(w.HEIGHTROW, 104u);
    EXPECT_EQ(w.STARTCOLUMN, 0u) << "the x start is not stored";
    EXPECT_EQ(w.WIDTH, 2048u);
    EXPECT_EQ(w.RES, 200u);
    EXPECT_EQ(w.FLAG, 5u);
    // A name of 30 characters is cut to 19.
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
    // 2 * 2^31 is 2^32, which is 0 in 32 bits, so a wrapped product would look like a tiny window
    // and pass a size limit.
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
        // This number comes back as the document of each recorded delivery.
        RSet.DocCounter = 7;
        // Fixes the address of the requests: 2 * 864 = 1728, which is 0x6C0 in the simulator's
        // log.
        RSet.InHeightFrontRed = 864;
        errors.clear();
        cqOnError(recordError);
    }
    void TearDown() override {
        // The callbacks go first, so nothing raised while the simulator shuts down lands in the
        // lists.
        cqOnError(nullptr);
        bvOnWindowImage(nullptr);
        freeWindowImage();
        // A failed transfer leaves this at 1, and the next test would start with it.
        linkState().transferRunning = 0;
        RSet.ImageMode = 0;
        runRecords().defaultReadMode = 0;
        setOcrEngineModuleForTest("");
        clearWindows();
        CodelineSimFixture::TearDown();
    }
    // The fields of the window requests the simulator received: "addr=0x... flag=N".
    std::vector<std::string> windowRequests() {
        std::vector<std::string> out;
        for (const auto& r : sim().log())
            if (r.kind == cqsim::RecordKind::Command && r.op == 38 && r.length == 16) {
                // Cuts the text before the blank that follows the flag. If the flag is the last
                // field, find() returns npos and substr() keeps the whole string.
                const size_t flagEnd = r.fields.find(' ', r.fields.find("flag="));
                out.push_back(r.fields.substr(0, flagEnd));
            }
        return out;
    }
    void loadEngine() {
        setOcrEngineModuleForTest("glyphdec");
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(loadOcrEngine());
        linkState().mergeMode = 1;
        // Comes after the load, so the log holds no lines from loading.
        cqtest::glyphdecReset();
    }
    static constexpr uint32_t kAddress = 2 * 864; // the front side's input height, twice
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
    // The refused window is still announced, with no size and no image, so the application learns
    // which window it will not get.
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
    // Valid for bvSetWindow(), which doesn't check the height; the size is judged at delivery,
    // when the width is known.
    ASSERT_EQ(bvSetWindow(1, 2, "c", 0, 24, 2048, 100000, 1, 0, 200, 0), 1);
    int parameter = 1;
    // Skipping a window is not a failure, so the result is 1, unlike the 0 after a refusal.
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
    // Both windows are enabled, yet one empty delivery for index 0 is made and the scanner is not
    // asked at all.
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
    // With "every" the refusal holds for both calls below, which explains the two commands counted
    // after them.
    sim().inject("op=38 every : refuse");
    EXPECT_TRUE(anyWindowOrOcrZone());
    // The two readers report the same refusal differently: 0 here, 1 from the store. Callers can't
    // tell from the store's 1 that an image was kept; the parameter, still 1, shows it.
    EXPECT_EQ(ocrswDecode(210, parameter), 0) << "refused";
    EXPECT_EQ(storeCodelineWindow(210, parameter), 1) << "refused, still 1";
    EXPECT_EQ(parameter, 1);
    EXPECT_EQ(commandsOf(38), 2);
    // Adding 0x10000 selects the alternative zone, which reads window 5 in this mode. That entry
    // is off, so the command count stays at 2.
    runRecords().defaultReadMode = 0x10004;
    EXPECT_EQ(ocrswDecode(210, parameter), 0) << "window 5 for the alternative zone is not enabled";
    EXPECT_EQ(commandsOf(38), 2);
    setOcrEngineModuleForTest("");
    runRecords().defaultReadMode = 0;
}

// Window requests with no document in the track read the track (brightness 15) and warn so.
TEST_F(ImageWindows, AFailedWindowBlockIsReportedAndTheEntrySkipped) {
    bvOnWindowImage(recordWindow);
    ASSERT_EQ(bvSetWindow(1, 0, "a", 0, 24, 2048, 104, 1, 0, 200, 0), 1);
    // Hits the first transfer only, which lets the second delivery in the same test succeed.
    sim().inject("op=36 nth=1 : bulkclose@1");
    int parameter = 1;
    // A broken transfer is reported through the error callback and not through the result; the
    // window is dropped without an empty delivery, unlike a refused one.
    EXPECT_EQ(deliverClientWindows(210, parameter), 1);
    EXPECT_TRUE(deliveries.empty());
    EXPECT_EQ(errors, std::vector<int>{8198});
    // The number in brackets is 1728 + 4194304 = 4196032.
    EXPECT_EQ(traceCount("EM\tdokovaRecOVTREAD_IMAGE_DECODE [" + std::to_string(kAddress + 0x400000) +
                         "] Error CQS transfer block 0"),
              1);
    EXPECT_EQ(linkState().transferRunning.load(), 1) << "left for the scan thread to clear between runs";
    EXPECT_EQ(parameter, 1);
    // The next document's window comes whole.
    linkState().transferRunning = 0;
    // Without the reset before it, this delivery would start with a transfer still marked as
    // running.
    EXPECT_EQ(deliverClientWindows(210, parameter), 1);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].index, 0);
    // 210 mm at 200 dpi is 1656 pixels here, the width that the trace of the skipped window names.
    EXPECT_EQ(deliveries[0].width, mmtopix(210, 200));
    EXPECT_EQ(deliveries[0].height, 104);
    EXPECT_EQ(parameter, 3);
    EXPECT_EQ(linkState().transferRunning.load(), 0);
    // One warning for each of the two reads, the broken one included.
    expectWarnings("noDocument", 2);
}

// The code-line window as the E13B store keeps it: turned upright when its type is 1, white otherwise.
TEST_F(ImageWindows, TheStoredWindowFollowsItsType) {
    const int width = mmtopix(100, 200);
    // Both types run on the same bare track, so the difference in the kept pixels comes from the
    // type alone.
    for (uint32_t type : {1u, 2u}) {
        SCOPED_TRACE(type);
        *imageWindow(4) = ImageWindow{1, 24, 104, 0, type, 0, 2048, 0, 200, {}, nullptr};
        int parameter = 1;
        ASSERT_EQ(storeCodelineWindow(100, parameter), 1);
        EXPECT_EQ(parameter, 3);
        int w = 0, h = 0, palette = 0;
        // This looks at the kept image without taking it; the store still owns the buffer.
        const uint8_t* pixels = getWindowImage(w, h, palette);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, 104);
        // Type 1 keeps the track's own brightness, 15; type 2 stores 255 throughout.
        const uint8_t expected = type == 1 ? 15 : 255;
        EXPECT_TRUE(std::all_of(pixels, pixels + size_t(w) * size_t(h), [&](uint8_t v) { return v == expected; }));
        EXPECT_EQ(imageWindow(4)->image, nullptr) << "the window's buffer is released";
    }
    EXPECT_TRUE(errors.empty());
    expectWarnings("noDocument", 2);
}

// The legacy image mode reads window 4 through the colour window read: three planes asked for 0x200000
// apart, red first and presenting the document, and the interleaved planes decoded as 8-bit rows.
TEST_F(ImageWindows, TheLegacyImageModeReadsTheColourWindow) {
    loadEngine();
    RSet.ImageMode = 1;
    *imageWindow(4) = ImageWindow{1, 24, 104, 0, 1, 0, 2048, 0, 200, {}, nullptr};
    *imageWindow(5) = ImageWindow{1, 24, 404, 0, 1, 0, 2048, 0, 300, {}, nullptr};
    // The first address is 2 * 864 = 0x6C0 and the others add 0x200000 each. The flag is 1 on the
    // first plane alone.
    const std::vector<std::string> planes = {"addr=0x00006C0 flag=1", "addr=0x02006C0 flag=0",
                                             "addr=0x04006C0 flag=0"};
    const int width = mmtopix(210, 200);
    const struct {
        int readMode;
        bool decoded;
    } cases[] = {{0x4, true}, {0x10004, true}, {0x10000, false}};
    // All three modes read the window and return 1, but 0x10000 without a font bit ends after the
    // read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.readMode);
        // Cleared in each pass, so the number of decodes belongs to this mode alone.
        cqtest::glyphdecReset();
        runRecords().defaultReadMode = c.readMode;
        int parameter = 1;
        EXPECT_EQ(ocrswDecode(210, parameter), 1);
        EXPECT_EQ(parameter, 3);
        const auto decodes = cqtest::linesWith(cqtest::glyphdecLog(), "DEDecodeMem");
        if (c.decoded) {
            ASSERT_EQ(decodes.size(), 1u);
            // Window 5 was set to 404 lines at 300 dpi, so height=104 and res=200 prove that
            // window 4 was read, also with 0x10004.
            EXPECT_NE(decodes[0].find(" row=" + std::to_string(width) + " height=104 bpp=8 res=200"),
                      std::string::npos)
                << decodes[0];
        } else {
            EXPECT_TRUE(decodes.empty()) << "read, not decoded";
        }
        EXPECT_EQ(imageWindow(4)->image, nullptr);
    }
    std::vector<std::string> all;
    // Three read modes with three planes each give nine requests, in this order.
    for (int i = 0; i < 3; ++i) all.insert(all.end(), planes.begin(), planes.end());
    EXPECT_EQ(windowRequests(), all) << "window 4 each time, also for the alternative zone";
    EXPECT_EQ(traceCount("not available"), 0);

    // The E13B store takes the same read.
    int parameter = 1;
    EXPECT_EQ(storeCodelineWindow(210, parameter), 1);
    EXPECT_EQ(parameter, 3);
    int w = 0, h = 0, palette = 0;
    EXPECT_NE(getWindowImage(w, h, palette), nullptr);
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, 104);
    // Nine requests from the loop and three from the store.
    EXPECT_EQ(windowRequests().size(), 12u);
    EXPECT_TRUE(errors.empty());
    // The warning comes once per plane, not once per window.
    expectWarnings("noDocument", 12);
}

} // namespace
