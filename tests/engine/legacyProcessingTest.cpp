// The processing thread in the legacy image mode: three colour planes of a side painted into its blocks,
// the main and second images chosen, written or handed over, and the document completed.
#include "engineFixture.h"
#include "processes.h"

#include "allocator.h"
#include "callbacks.h"
#include "docBuffers.h"
#include "dog.h"
#include "engineFlags.h"
#include "legacyProcessing.h"
#include "libraryState.h"
#include "previewHook.h"
#include "threads.h"
#include "toneTables.h"

#include "cqrun.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The callbacks below are lambdas without captures, so what they record has to land at namespace
// scope. SetUp clears these, since they outlive a test.
std::vector<int> errors;
std::vector<std::string> stored;
std::vector<std::vector<uint8_t>> scanned;
int documentsDone = 0;
// The main image as the document-done callback sees it.
struct SeenImage {
    int width = 0, height = 0, bits = 0;
    std::vector<uint8_t> first;
} seenMain;

// Asks for width, height, depth and compression in that order. The depth is per channel, so a
// 24-bit colour file reads as 8 and a bitonal one as 1.
std::string identify(const fs::path& file) {
    return cqtest::identify(file.string(), "%w %h %z %C");
}

TEST(LegacyPlan, BlocksAndConvertersByResolutionAndKind) {
    using B = LegacyBlock;
    using C = LegacyConverter;
    // The first four fields go in, with a second resolution of 0 for no second image; the rest is
    // the expected plan. A second image at half the main resolution takes a Half converter and one
    // at twice a Double, except kind 26, which takes the grey block as it is. Kind 10 finds no
    // converter, yet the 100 dpi block is still asked for.
    struct Case {
        int main;
        bool reduction;
        int second, kind;
        bool grey200, rgb200, rgb100;
        B mainBlock, source;
        C converter;
    } cases[] = {
        {200, false, 0, 0, true, true, false, B::Rgb200, B::None, C::None},
        {200, true, 0, 0, false, false, true, B::Rgb100, B::None, C::None}, // reduction: the 100 dpi block
        {100, false, 0, 0, false, false, true, B::Rgb100, B::None, C::None},
        {200, false, 100, 16, true, true, true, B::Rgb200, B::Rgb100, C::GreenHalf},
        {100, false, 100, 32, false, false, true, B::Rgb100, B::Rgb100, C::Red},
        {100, false, 200, 8, true, true, true, B::Rgb100, B::Rgb200, C::BlueDouble},
        {200, false, 200, 128, true, true, false, B::Rgb200, B::Rgb200, C::Blue},
        {100, false, 200, 26, true, true, true, B::Rgb100, B::Grey200, C::Same},
        {200, false, 200, 224, true, true, false, B::Rgb200, B::Rgb200, C::Grey},
        {200, false, 100, 224, true, true, true, B::Rgb200, B::Rgb100, C::GreyHalf},
        {200, false, 100, 10, true, true, true, B::Rgb200, B::None, C::None}, // no such kind
        {127, false, 0, 0, false, false, false, B::None, B::None, C::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        LegacyPlan p = legacyPlan(c.main, c.reduction, c.second, c.kind);
        EXPECT_EQ(p.grey200, c.grey200);
        EXPECT_EQ(p.rgb200, c.rgb200);
        EXPECT_EQ(p.rgb100, c.rgb100);
        EXPECT_EQ(p.main, c.mainBlock);
        EXPECT_EQ(p.secondSource, c.source);
        EXPECT_EQ(p.second, c.converter);
    }
}

// The front side of document 1: 40 samples a scan line, 20 lines to a plane; plane p holds darkness
// value(p, position).
class LegacyProcessing : public cqtest::EngineFixture {
  protected:
    // A scan line becomes an image column. The 40 samples of a line therefore give 40 rows, and 20
    // lines to a plane give 60 columns in the 200 dpi block and 30 in the 100 dpi block.
    static constexpr int kLine = 40, kLines = 20;
    void SetUp() override {
        EngineFixture::SetUp();
        errors.clear();
        stored.clear();
        scanned.clear();
        documentsDone = 0;
        RSet.ImageMode = 1;
        buildToneTables();
        ASSERT_EQ(dogListCreate(), 1);
        libraryState().docDone = eventCreate();
        cqOnError([](int code) { errors.push_back(code); });
        seenMain = {};
        cqOnDocumentDone([](DocumentRecord* d) {
            ++documentsDone;
            if (const ImageDescriptor* m = d->Main[0]) {
                const uint8_t* data = m->Data;
                seenMain = {m->Width, m->Height, m->BitsPerPixel, std::vector<uint8_t>(data, data + 3)};
            }
            return 1;
        });
        engineFlags().runFlag = 1;
        SideRecord& r = front();
        r.planeIndex = 0;
        r.columnBytes = kLine;
        r.outputHeight = kLine;
        frontBmpMainImage(r, dir.path());
        r.stored = [](ImageDescriptor* d) {
            stored.emplace_back(static_cast<const char*>(d->Path));
            return 1;
        };
        // Document 1 waits for its front side alone, so finishing that side completes it. The list
        // created above must exist by now.
        ASSERT_TRUE(dogQueue(1, sideBits(kSideFront)));
    }
    // Frees planes that a run left in the slot; after a full run those pointers are already null.
    // The callbacks are taken out so that none fires in a later test.
    void TearDown() override {
        slotFreePlanes(&front());
        handleClose(libraryState().docDone);
        libraryState().docDone = nullptr;
        cqOnError(nullptr);
        cqOnDocumentDone(nullptr);
        dogListDestroy();
        EngineFixture::TearDown();
    }
    void second(int kind, int resolution, int format, const char* extension) {
        SideRecord& r = front();
        r.secondKind = int16_t(kind);
        r.secondDescriptor.Format = uint8_t(format);
        r.secondDescriptor.ResolutionX = r.secondDescriptor.ResolutionY = int16_t(resolution);
        std::snprintf(r.secondFolder, sizeof r.secondFolder, "%s", dir.path().c_str());
        // The doubled percent sign survives snprintf as a single one, so the stored pattern is
        // fs%04d and document 1 becomes fs0001.
        std::snprintf(r.secondPattern, sizeof r.secondPattern, "fs%%04d");
        std::snprintf(r.secondExtension, sizeof r.secondExtension, "%s", extension);
        r.secondAutoExtension = 1;
    }
    // The three planes as the transfer posts them, each in a plane buffer of the slot.
    void feed(uint8_t (*value)(int plane, int position), const uint32_t codes[3] = kCodes) {
        SideRecord* current = &front();
        LegacyBlocks blocks;
        for (int i = 0; i < 3; ++i) {
            // The low two bits of a code hold the plane number plus one: 833 gives 1 and so plane
            // 0, 770 plane 1, 1795 plane 2. A code with both bits clear gives -1, no plane.
            const int plane = int(codes[i] & 3) - 1;
            auto* data = static_cast<uint8_t*>(Lmalloc(kLine * kLines));
            for (int l = 0; l < kLines; ++l)
                for (int y = 0; y < kLine; ++y) data[l * kLine + y] = value(plane < 0 ? 0 : plane, y);
            // The slot holds the buffer from here, and the processing or TearDown frees it. A
            // buffer without a plane has no slot entry to go to, so it is freed right after the
            // call.
            if (plane >= 0) front().legacyPlanes[plane] = data;
            ImageBucket b{codes[i], data, uint32_t(kLine * kLines), &front(), uint32_t(kLines)};
            handleLegacyBucket(current, b, kSideFront, blocks);
            if (plane < 0) Lfree(data);
        }
        legacyBlocksFree(blocks);
    }
    std::string log() { return cqtest::readFile(dir.file("cq.log")); }
    static constexpr uint32_t kCodes[3] = {833, 770, 1795};
};

uint8_t flatColour(int plane, int) {
    return uint8_t(40 + 60 * plane); // red 215, green 155, blue 95 once inverted
}

TEST_F(LegacyProcessing, ColourMainAndBinarisedSecondImage) {
    second(16, 100, CQ_FORMAT_TIFF_BITONAL, "tif");
    feed(flatColour);
    EXPECT_EQ(seenMain.width, 60) << "the image is valid through the document-done callback";
    EXPECT_EQ(seenMain.height, 40);
    EXPECT_EQ(seenMain.bits, 24);
    EXPECT_EQ(seenMain.first, (std::vector<uint8_t>{95, 155, 215})) << "blue, green, red";
    const ImageDescriptor& m = front().mainDescriptor;
    EXPECT_EQ(m.LegacyKind, 2);
    EXPECT_EQ(m.Data, nullptr) << "freed with the document, not left dangling";
    EXPECT_EQ(docBufferCount(), 0);
    const fs::path main = fs::path(dir.path()) / "fr0001.bmp", win = fs::path(dir.path()) / "fs0001.tif";
    EXPECT_EQ(identify(main), "60 40 8 None");
    // Green of the 100 dpi block, half height: 30 x 20, binarised and written uncompressed.
    EXPECT_EQ(identify(win), "30 20 1 None");
    EXPECT_EQ(front().secondDescriptor.BitsPerPixel, 1);
    // The stored callback hears of the main image alone, although the second image was written
    // too.
    EXPECT_EQ(stored, std::vector<std::string>{main.string()});
    EXPECT_EQ(documentsDone, 1);
    EXPECT_EQ(eventWait(docDoneEvent(), 0), 1) << "signalled after the document-done callback too";
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(dogCount(), 0);
    EXPECT_EQ(front().legacyPlanes[0], nullptr);
    EXPECT_EQ(front().legacyPlanes[2], nullptr);
}

TEST_F(LegacyProcessing, ReductionMakesTheColour100BlockTheMainImage) {
    front().reduction = 1;
    front().mainDescriptor.Format = CQ_FORMAT_JPEG;
    std::snprintf(front().mainExtension, sizeof front().mainExtension, "jpg");
    feed(flatColour);
    EXPECT_EQ(seenMain.width, 30);
    // The 100 dpi block halves the width alone: 30 x 40 against 60 x 40 without the reduction,
    // because all 40 samples of a line stay.
    EXPECT_EQ(identify(fs::path(dir.path()) / "fr0001.jpg"), "30 40 8 JPEG");
}

// Each scan position its own value: the row order of a hand-over shows.
uint8_t byPosition(int, int y) {
    return uint8_t(255 - 5 * y);
}
int recordScanned(ImageDescriptor* d) {
    const uint8_t* data = d->Data;
    scanned.emplace_back(data, data + d->Size);
    return 1;
}

TEST_F(LegacyProcessing, RawSecondImageReachesItsCallbackTopRowFirst) {
    second(26, 200, CQ_FORMAT_RAW, "raw");
    front().secondScanned = recordScanned;
    feed(byPosition);
    ASSERT_EQ(scanned.size(), 1u) << log();
    ASSERT_EQ(scanned[0].size(), 60u * 40) << "grey rows of the 200 dpi block, no padding";
    // The three planes carry the same value at a position, so the grey is that value inverted:
    // darkness 60 at position 39 becomes 195, which is 5 * 39.
    EXPECT_EQ(scanned[0][0], 5 * 39) << "top row: position 39";
    // Offset 59 * 40 is 2360. The last row starts at 39 * 60 = 2340, so this is its column 20, and
    // within a row every column has the same value.
    EXPECT_EQ(scanned[0][59 * 40], 0) << "bottom row: position 0";
    EXPECT_FALSE(fs::exists(fs::path(dir.path()) / "fs0001.raw"));
}

TEST_F(LegacyProcessing, AMainImageNotWrittenStopsTheRunAndStillCallsImageStored) {
    front().mainDescriptor.Format = CQ_FORMAT_RAW;
    // This folder is not created, so the raw file cannot be written. Error 2048 comes once and the
    // run flag falls to 0, but the document is still completed.
    std::snprintf(front().mainFolder, sizeof front().mainFolder, "%s/missing", dir.path().c_str());
    feed(flatColour);
    EXPECT_NE(log().find("EP\trotProc [0001, 4] Error raw write"), std::string::npos) << log();
    EXPECT_EQ(errors, std::vector<int>{2048});
    EXPECT_EQ(engineFlags().runFlag.load(), 0);
    EXPECT_EQ(stored.size(), 1u);
    EXPECT_EQ(documentsDone, 1);
}

// Positions 30 and above are the dark track above the document.
uint8_t trackAbove(int plane, int y) {
    return uint8_t(y >= 30 ? 255 : 40 + 60 * plane);
}

TEST_F(LegacyProcessing, ACutSideLosesTheTrackAboveTheDocument) {
    front().mainDescriptor.Flags = 0x100;
    // 2881 is 833 with 0x800 added; its low two bits still say plane 0. Positions 0 to 29 are the
    // document, so 30 rows plus one kept background row make the 31 expected below.
    const uint32_t codes[3] = {2881, 770, 1795};
    feed(trackAbove, codes);
    EXPECT_EQ(seenMain.height, 31) << "the search keeps one background row";
    EXPECT_EQ(identify(fs::path(dir.path()) / "fr0001.bmp"), "60 31 8 None");
}

TEST_F(LegacyProcessing, TheOnlinePreviewShowsTheColourImage) {
    // The painter has no captures and reaches these only because they are static. A static keeps
    // its value when the test is repeated, hence the reset of calls.
    static PreviewPicture seen{};
    static int calls = 0;
    calls = 0;
    setPreviewPainter([](void*, const PreviewPicture& p) {
        seen = p;
        ++calls;
    });
    RSet.OnlineDisplay = 1;
    front().previewFlag = 1;
    feed(flatColour);
    // Taken out before the checks, because a failing ASSERT_EQ leaves the test at once and would
    // keep the painter installed.
    setPreviewPainter(nullptr);
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(seen.channels, 3);
    EXPECT_EQ(seen.width, 60);
    EXPECT_EQ(seen.height, 40);
    EXPECT_EQ(seen.rowBytes, 180);
}

TEST_F(LegacyProcessing, ACodeWithoutAPlaneIsRefused) {
    // The usual codes with the low two bits cleared. Each bucket is refused with its own error
    // 16384, the side is never finished, and so the document is never done.
    const uint32_t codes[3] = {0x340, 0x300, 0x700};
    feed(flatColour, codes);
    EXPECT_EQ(errors, (std::vector<int>{16384, 16384, 16384}));
    EXPECT_NE(log().find("Bad command in processing queue"), std::string::npos);
    EXPECT_EQ(documentsDone, 0);
}

} // namespace
