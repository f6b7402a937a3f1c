// A complete side image through the processing thread's finishing step: cut, second image, output
// stage, files or the image-scanned callback, and the document's completion.
#include "engineFixture.h"
#include "processes.h"

#include "callbacks.h"
#include "dog.h"
#include "engineFlags.h"
#include "processingThread.h"
#include "runRecords.h"

#include "cqrun.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The engine's callbacks are lambdas without captures, so what they see is collected at namespace
// scope. SetUp resets it all, or one test's results would show up in the next.
std::vector<int> errors;
std::vector<std::string> storedPaths;
int documentsDone = 0;
int scannedAnswer = 1;
std::vector<ImageDescriptor> scannedImages;

// What ImageMagick reads of a file: "width height compression".
std::string identify(const fs::path& file) {
    // Has an independent program read the file, so size and compression are judged by what was
    // really written.
    return cqtest::identify(file.string(), "%w %h %C");
}

class Finishing : public cqtest::EngineFixture {
  protected:
    static constexpr int kWidth = 300, kHeight = 200;
    void SetUp() override {
        EngineFixture::SetUp();
        errors.clear();
        storedPaths.clear();
        scannedImages.clear();
        documentsDone = 0;
        scannedAnswer = 1;
        // -1 stands for no image saved yet; the tests for refused and unwritten images rely on
        // finding it unchanged.
        runRecords().lastImageSaved = -1;
        ASSERT_EQ(dogListCreate(), 1);
        cqOnError([](int code) { errors.push_back(code); });
        cqOnDocumentDone([](DocumentRecord*) {
            ++documentsDone;
            return 1;
        });
        engineFlags().runFlag = 1;
        SideRecord& r = front();
        // The scanner delivers the picture column by column along the track, so the number of
        // lines is the image's width and the column height its height.
        r.transferLines = kWidth;
        r.maximumLines = kWidth;
        r.columnHeight = kHeight;
        r.placedWidth = kWidth;
        // The buffer has to exist before paint writes its kWidth * kHeight bytes, one for each
        // pixel.
        ASSERT_TRUE(sideEnsurePlacementBuffer(&r));
        paint(kHeight, 200);
        frontBmpMainImage(r, root());
        // Copies the path into a string during the call, so the test does not depend on how long
        // the descriptor's pointer stays valid.
        r.stored = [](ImageDescriptor* d) {
            storedPaths.emplace_back(static_cast<const char*>(d->Path));
            return 1;
        };
        r.complete = 1;
    }
    // Undoes SetUp in reverse: the base goes last, because it destroys the side records and the
    // log directory.
    void TearDown() override {
        cqOnError(nullptr);
        cqOnDocumentDone(nullptr);
        dogListDestroy();
        EngineFixture::TearDown();
    }
    // Rows 0 to rows - 1 (bottom-up) bright, the rest of the track dark.
    void paint(int rows, uint8_t bright) {
        SideRecord& r = front();
        for (int y = 0; y < kHeight; ++y) std::memset(r.placementBuffer + y * kWidth, y < rows ? bright : 0, kWidth);
    }
    fs::path root() const { return fs::path(dir.path()); }
    // Only the front's bits are expected, so the front alone completes the document and no back
    // side has to take part.
    void queueDocument() { ASSERT_TRUE(dogQueue(1, sideBits(kSideFront))); }
};

TEST_F(Finishing, AnUncutImageIsSavedUnderItsPatternAndTheDocumentCompletes) {
    queueDocument();
    // Runs the finishing step on the test's own thread, so files and callback results are there
    // when it returns.
    finishSideImage(&front());
    const fs::path file = root() / "fr0001.bmp";
    EXPECT_EQ(identify(file), "300 200 None");
    ASSERT_EQ(storedPaths.size(), 1u);
    EXPECT_EQ(storedPaths[0], file.string());
    EXPECT_EQ(documentsDone, 1);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(dogCount(), 0);
    EXPECT_EQ(runRecords().lastImageSaved, 1 | 1 << 24) << "document 1, side code 1";
}

TEST_F(Finishing, ACutImageLosesTheTrackBeyondTheDocument) {
    engineSettings().cutThresholdVF = 200; // background: a row mean of 55 or less
    // Rows 0 to 119 have a mean of 230, well above the background limit of 55, and rows 120 to 199
    // a mean of 0. The cut therefore has an exact edge at 120.
    paint(120, 230);
    front().mainDescriptor.Flags = 0x100;
    queueDocument();
    finishSideImage(&front());
    EXPECT_EQ(front().outputHeight, 120) << "no row of the document is lost, no dark row kept";
    EXPECT_EQ(identify(root() / "fr0001.bmp"), "300 120 None");
}

TEST_F(Finishing, TheSecondImageIsAWindowToTheEdgesBinarisedIntoItsOwnFolder) {
    SideRecord& r = front();
    // The window's folder is made beforehand; a missing folder makes the write fail, as a later
    // test shows.
    fs::create_directory(root() / "win");
    std::snprintf(r.secondFolder, sizeof r.secondFolder, "%s", (root() / "win").c_str());
    std::snprintf(r.secondPattern, sizeof r.secondPattern, "w%%03d");
    std::snprintf(r.secondExtension, sizeof r.secondExtension, "tif");
    r.secondAutoExtension = 1;
    // Both images report to the same callback, so storedPaths also shows the order in which they
    // were stored.
    r.secondStored = r.stored;
    ImageDescriptor& s = r.secondDescriptor;
    s.Format = CQ_FORMAT_TIFF_G4;
    s.OffsetX = 10;
    s.OffsetY = 20;
    s.BinarizeMethod = 0;
    s.BinarizeParameter = 128;
    s.ResolutionX = s.ResolutionY = 200;
    s.Width = 50; // replaced by the window to the picture's edges
    s.Height = 50;
    queueDocument();
    finishSideImage(&r);
    // From offset 10 the window reaches the right edge with 300 - 10 = 290 pixels, rounded down to
    // 288; from offset 20 its height is 200 - 20 = 180.
    EXPECT_EQ(identify(root() / "win" / "w001.tif"), "288 180 Group4") << "width rounded down to 4";
    EXPECT_EQ(identify(root() / "fr0001.bmp"), "300 200 None");
    ASSERT_EQ(storedPaths.size(), 2u);
    EXPECT_EQ(storedPaths[0], (root() / "win" / "w001.tif").string()) << "the window comes first";
    EXPECT_EQ(documentsDone, 1);
}

TEST_F(Finishing, AnImageScannedCallbackTakesTheImageInsteadOfAFile) {
    front().scanned = [](ImageDescriptor* d) {
        // Copies the descriptor but not the pixels. Data is still the engine's pointer, so the
        // test only compares it with null after the call.
        scannedImages.push_back(*d);
        return scannedAnswer;
    };
    // The callback reads this when it is called, so it must be set before finishSideImage. An
    // answer of 0 refuses the image, yet the document still completes.
    scannedAnswer = 0;
    queueDocument();
    finishSideImage(&front());
    EXPECT_FALSE(fs::exists(root() / "fr0001.bmp"));
    ASSERT_EQ(scannedImages.size(), 1u);
    EXPECT_EQ(scannedImages[0].Width, kWidth);
    EXPECT_EQ(scannedImages[0].Height, kHeight);
    EXPECT_NE(scannedImages[0].Data, nullptr);
    EXPECT_EQ(errors, std::vector<int>{32768}) << "a callback that does not answer 1 is reported";
    EXPECT_TRUE(storedPaths.empty());
    EXPECT_EQ(documentsDone, 1);
    EXPECT_EQ(runRecords().lastImageSaved, -1) << "a refused image is not the last saved";
}

TEST_F(Finishing, AFileThatCannotBeWrittenIsReportedAndTheDocumentStillCompletes) {
    // This folder is never created, so opening the file fails. The error is reported once, and the
    // document must still leave the list or the run could not end.
    std::snprintf(front().mainFolder, sizeof front().mainFolder, "%s", (root() / "missing").c_str());
    queueDocument();
    finishSideImage(&front());
    EXPECT_EQ(errors, std::vector<int>{2048});
    EXPECT_TRUE(storedPaths.empty()) << "no stored callback for an image that is not there";
    EXPECT_EQ(documentsDone, 1);
    EXPECT_EQ(runRecords().lastImageSaved, -1) << "an image that is not there is not the last saved";
}

TEST_F(Finishing, ADocumentThatLeftTheListIsNotDelivered) {
    finishSideImage(&front()); // never queued
    EXPECT_FALSE(fs::exists(root() / "fr0001.bmp"));
    EXPECT_TRUE(storedPaths.empty());
    EXPECT_EQ(documentsDone, 0);
    EXPECT_EQ(engineFlags().runFlag, 0) << "the run stops";
}

TEST_F(Finishing, AHalvedImageIsSavedAtHalfItsSize) {
    front().reduction = 1;
    queueDocument();
    finishSideImage(&front());
    // Halving 300 by 200 gives 150 by 100, and the width is then rounded down to a multiple of 4,
    // which is 148.
    EXPECT_EQ(identify(root() / "fr0001.bmp"), "148 100 None");
}

} // namespace
