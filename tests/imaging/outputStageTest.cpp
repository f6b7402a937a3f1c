// compressImage: the form each format takes, its failures and its mutex.
#include "g4Encoder.h"
#include "imagingLog.h"
#include "jpegGlue.h"
#include "outputFixtures.h"
#include "tiffMemory.h"

#include "cqerrors.h"

#include <future>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace {

using namespace cqtest;

// A grey picture of this size takes 203 x 61 = 12383 bytes and its 1-bit form 26 x 61 = 1586
// bytes; both figures return in the trace lines expected below.
constexpr int kWidth = 203, kHeight = 61; // not a multiple of 8: 1-bit rows widen to 208

// Asks whether the document holds the buffer by marking it released, which gives a negative result
// for an unknown buffer. The question therefore changes the entry's state, so ask it after the
// checks that need the buffer as it was.
bool registered(void* buffer, uint32_t document) {
    return docBufferMarkReleased(buffer, document) >= 0;
}

// Copies the bytes, so the result stays valid after the image is destroyed or its compressor is
// used again. Data and Size must already agree.
Bytes dataOf(const ImageDescriptor& d) {
    return Bytes(d.Data, d.Data + d.Size);
}

// Each test gets its own grey picture, stored top row first, as the reference for what the output
// stage makes.
class OutputStage : public ::testing::Test {
  protected:
    Bytes picture = greyPicture(kWidth, kHeight);
};

TEST_F(OutputStage, EightBitFormatsKeepOrTurnTheRows) {
    const struct {
        int format;
        bool turned;
    } cases[] = {{CQ_FORMAT_RAW, false}, {CQ_FORMAT_BMP, false}, {CQ_FORMAT_TIFF_GREY, true}};
    // The fixture places its rows bottom-up. RAW and BMP keep that order in the same buffer, while
    // the grey TIFF needs the top row first and gets a new one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        SideImage image(c.format, picture, kWidth, kHeight);
        ImageDescriptor& d = image.descriptor();
        // Kept from before the call, since only the address tells a conversion in place from a
        // copy.
        uint8_t* placed = d.Data;
        d.Size += 100; // a larger buffer than the image: Size becomes the image's
        ASSERT_EQ(image.compress(), 1);
        EXPECT_EQ(d.Size, uint32_t(kWidth * kHeight));
        EXPECT_EQ(d.Width, kWidth);
        EXPECT_EQ(dataOf(d), c.turned ? picture : flipped(picture, kWidth));
        EXPECT_EQ(d.Data == placed, !c.turned);
        EXPECT_EQ(registered(d.Data, d.DocNumber), c.turned); // the turned copy goes with the document
        EXPECT_EQ(dataOf(image.descriptor()).size(), size_t(kWidth * kHeight));
    }
}

TEST_F(OutputStage, BitonalRowsAreTurnedIntoACopyHeldByTheDocument) {
    SideImage image(CQ_FORMAT_TIFF_BITONAL, picture, kWidth, kHeight);
    ImageDescriptor& d = image.descriptor();
    ASSERT_EQ(d.Width, 208); // as binarised
    ASSERT_EQ(image.compress(), 1);
    EXPECT_EQ(d.Width, 208);
    // 208 pixels are 26 bytes a row. The 5 padding pixels of each row count as image from here on,
    // and expectedBits has them black too.
    EXPECT_EQ(d.Size, 26u * kHeight);
    EXPECT_EQ(dataOf(d), image.expectedBits());
    EXPECT_TRUE(registered(d.Data, d.DocNumber));
    // The 1-bit buffer handed in is freed (ASan's leak check sees it otherwise).
}

TEST_F(OutputStage, G4CodeOfTheTurnedRowsReplacesTheBits) {
    SideImage image(CQ_FORMAT_TIFF_G4, picture, kWidth, kHeight);
    ImageDescriptor& d = image.descriptor();
    // The code is written back over the rows, so the buffer must be the same one afterwards, with
    // a smaller Size.
    uint8_t* bits = d.Data;
    ASSERT_EQ(image.compress(), 1);
    EXPECT_EQ(d.Data, bits);
    EXPECT_EQ(d.Width, 208);
    EXPECT_GT(d.Size, 0u);
    EXPECT_LT(d.Size, 26u * kHeight);
    // libtiff serves as an independent decoder: the bare code is wrapped in a TIFF and must give
    // back the rows top-down, padding included.
    EXPECT_EQ(decodeWithLibtiff(wrapG4(d.Data, d.Size, 208, kHeight), 208, kHeight), image.expectedBits());
}

TEST_F(OutputStage, JpegIsTheSidesCompressorOutput) {
    SideImage image(CQ_FORMAT_JPEG, picture, kWidth, kHeight);
    ImageDescriptor& d = image.descriptor();
    ASSERT_EQ(image.compress(), 1);
    ASSERT_NE(image.record().jpegCompressor, nullptr);
    const uint8_t* block = nullptr;
    size_t size = 0;
    // The descriptor points straight at the compressor's output block, not at a copy, so the data
    // lasts only as long as the compressor keeps that block.
    jpegGetOutput(static_cast<JpegCompressor*>(image.record().jpegCompressor), &block, &size);
    EXPECT_EQ(d.Data, block);
    EXPECT_EQ(d.Size, size);
    // Asserted first, because the next lines read the opening bytes, which are the start marker
    // 0xFF 0xD8 of every JPEG stream.
    ASSERT_GT(d.Size, 20u);
    EXPECT_EQ(d.Data[0], 0xFF);
    EXPECT_EQ(d.Data[1], 0xD8);
    EXPECT_EQ(d.Width, kWidth);
    EXPECT_EQ(d.Height, kHeight);
}

// A slot is a copy of its side record taken before the side's first JPEG: the compressor made for it
// belongs to the side record, and every later slot uses that one.
TEST_F(OutputStage, OneCompressorPerSideAcrossSlots) {
    SideImage side(CQ_FORMAT_JPEG, picture, kWidth, kHeight);
    // Registering the side lets the compressor made while converting a slot reach the side's own
    // record. The pointer is cleared again before the record goes out of scope.
    sideRecords().front = &side.record();
    // Both copies are taken while the side has no compressor yet, so the second can only get the
    // first one's by way of the side record.
    SideRecord first = side.record(), second = side.record();
    // The two slots read the same grey buffer, which the side image owns and frees.
    first.mainDescriptor.Data = second.mainDescriptor.Data = side.descriptor().Data;
    EXPECT_EQ(compressImage(&first.mainDescriptor, &first), 1);
    EXPECT_EQ(compressImage(&second.mainDescriptor, &second), 1);
    sideRecords().front = nullptr;
    EXPECT_NE(side.record().jpegCompressor, nullptr);
    EXPECT_EQ(first.jpegCompressor, side.record().jpegCompressor);
    EXPECT_EQ(second.jpegCompressor, side.record().jpegCompressor);
    // The block is reused: the first image's data now shows the second image's code.
    EXPECT_EQ(first.mainDescriptor.Data, second.mainDescriptor.Data);
}

// --- Failures.

struct Refusal {
    const char* what;
    int format;
    // Changes the descriptor after the image has been built, so its buffers are real and only the
    // description of them is wrong.
    void (*spoil)(ImageDescriptor&);
    int result;
    const char* logged; // in the trace line
    // These defaults hold for the cases that give no size of their own.
    int width = kWidth, height = kHeight;
};

TEST_F(OutputStage, ImagesThatCannotBeConvertedAreRefused) {
    // Each spoilt size just misses its buffer: 203 x 62 needs 12586 bytes of 12383, and 216 pixels
    // need 27 x 61 = 1647 bytes of 1586. In the last case the width is set again because the
    // fixture stores the widened 65536 in 16 bits.
    const Refusal cases[] = {
        {"JPEG without rows", CQ_FORMAT_JPEG, [](ImageDescriptor& d) { d.Height = 0; }, CQE_FILE_WRITE,
         "image 203 x 0"},
        {"JPEG too wide for the coder", CQ_FORMAT_JPEG, [](ImageDescriptor&) {}, CQE_FILE_WRITE,
         "JPEG compression of 65535 x 1 failed", 65535, 1},
        {"JPEG without data", CQ_FORMAT_JPEG, [](ImageDescriptor& d) { d.Data = nullptr; }, CQE_FILE_WRITE,
         "format 5, image"},
        {"grey TIFF larger than its buffer", CQ_FORMAT_TIFF_GREY, [](ImageDescriptor& d) { d.Height += 1; },
         CQE_FILE_WRITE, "format 3, image 203 x 62 in 12383 bytes refused"},
        {"BMP larger than its buffer", CQ_FORMAT_BMP, [](ImageDescriptor& d) { d.Size -= 1; }, CQE_FILE_WRITE,
         "format 2, image 203 x 61 in 12382 bytes refused"},
        {"RAW without data", CQ_FORMAT_RAW, [](ImageDescriptor& d) { d.Data = nullptr; }, CQE_FILE_WRITE,
         "format 1, image"},
        {"G4 larger than its buffer", CQ_FORMAT_TIFF_G4, [](ImageDescriptor& d) { d.Width += 8; },
         CQE_G4_ENCODER, "format 4, 1-bit image 216 x 61 in 1586 bytes refused"},
        {"bitonal larger than its buffer", CQ_FORMAT_TIFF_BITONAL, [](ImageDescriptor& d) { d.Height += 1; },
         CQE_FILE_WRITE, "format 6, 1-bit image 208 x 62"},
        // 8192 bytes a row: 65536 pixels, beyond a TIFF's 16-bit width
        {"bitonal too wide for a TIFF", CQ_FORMAT_TIFF_BITONAL, [](ImageDescriptor& d) { d.Width = 65535; },
         CQE_FILE_WRITE, "format 6, 1-bit image 65535 x 1", 65535, 1},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        SideImage image(c.format, greyPicture(c.width, c.height), c.width, c.height);
        // Put back at the end of the round, so that the destructor finds the format, data and
        // document number it decides by.
        const ImageDescriptor before = image.descriptor();
        c.spoil(image.descriptor());
        // Taken after the spoiling, so that the comparison shows only what the refused call itself
        // changed.
        const ImageDescriptor spoilt = image.descriptor();
        EXPECT_EQ(image.compress(), c.result);
        EXPECT_NE(imagingLogText().find(c.logged), std::string::npos) << imagingLogText();
        EXPECT_EQ(std::memcmp(&spoilt, &image.descriptor(), sizeof spoilt), 0); // nothing changed
        image.descriptor() = before;
    }
}

// Fails for blocks of 1000 bytes or more, which covers the turned copies of 12383 and 1586 bytes,
// while small requests still succeed. A request for 0 bytes becomes 1, since malloc(0) may return
// null and look like a failure.
void* noLargeBlocks(size_t size) {
    return size >= 1000 ? nullptr : std::malloc(size ? size : 1);
}

TEST_F(OutputStage, NoMemoryForTheTurnedCopy) {
    for (int format : {CQ_FORMAT_TIFF_GREY, CQ_FORMAT_TIFF_G4, CQ_FORMAT_TIFF_BITONAL}) {
        SCOPED_TRACE(format);
        // Built before the failing allocator is set, because the fixture needs large buffers of
        // its own.
        SideImage image(format, picture, kWidth, kHeight);
        ImageDescriptor& d = image.descriptor();
        uint8_t* data = d.Data;
        allocSetTestAllocator(noLargeBlocks);
        const int result = image.compress();
        // Restored before the checks, so that neither they nor the destructor run with the failing
        // allocator.
        allocSetTestAllocator(nullptr);
        EXPECT_EQ(result, CQE_ALLOCATION);
        EXPECT_EQ(d.Data, data);
        // The 1-bit buffer is never lost: the document holds it (and frees it, or ASan would report it).
        if (format != CQ_FORMAT_TIFF_GREY) {
            EXPECT_TRUE(registered(data, d.DocNumber));
        }
    }
}

TEST_F(OutputStage, G4CodeThatDoesNotFitItsBuffer) {
    // Noise codes into more bytes than the rows themselves.
    const int w = 256, h = 64;
    // Each pixel is 0 or 255, on either side of the threshold, so runs are short and G4 gains
    // nothing. The rows take 32 x 64 = 2048 bytes, and the fixed seed gives the same noise on
    // every run.
    Bytes noise(size_t(w) * h);
    std::mt19937 random(7);
    for (uint8_t& v : noise)
        v = uint8_t(random() & 1 ? 255 : 0);
    SideImage image(CQ_FORMAT_TIFF_G4, noise, w, h);
    uint8_t* bits = image.descriptor().Data;
    EXPECT_EQ(image.compress(), CQE_G4_ENCODER);
    EXPECT_EQ(image.descriptor().Data, bits);
    EXPECT_TRUE(registered(bits, image.descriptor().DocNumber));
}

TEST_F(OutputStage, TheMutexIsFreeAfterAFailure) {
    SideImage failing(CQ_FORMAT_JPEG, picture, kWidth, kHeight);
    failing.descriptor().Height = 0;
    ASSERT_EQ(failing.compress(), CQE_FILE_WRITE);
    // Document 13 keeps this image's buffers apart from those of the first, which is still alive
    // under the default document 12.
    SideImage next(CQ_FORMAT_TIFF_GREY, picture, kWidth, kHeight, 13);
    // Runs on another thread, where a mutex still held by this one would block; the wait turns
    // that into a failed check.
    auto other = std::async(std::launch::async, [&] { return next.compress(); });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the mutex is held";
    EXPECT_EQ(other.get(), 1);
}

// Front and back convert at the same time; each gets exactly what it gets alone.
TEST_F(OutputStage, TwoSidesAtOnce) {
    const Bytes big = greyPicture(640, 200);
    // Converts the same picture several times with a new side image each round and checks that
    // every result equals the first.
    auto run = [&](int format, uint32_t document, int rounds) {
        Bytes first;
        for (int i = 0; i < rounds; ++i) {
            SideImage image(format, big, 640, 200, document);
            image.record().sideId = format == CQ_FORMAT_JPEG ? kSideFront : kSideBack;
            EXPECT_EQ(image.compress(), 1);
            Bytes out = dataOf(image.descriptor());
            if (i == 0) first = out;
            EXPECT_EQ(out, first);
        }
        return first;
    };
    // The results without a second thread come first and serve as the reference. Each run has its
    // own document number, so one thread's clean-up does not free the other's buffers.
    const Bytes jpegAlone = run(CQ_FORMAT_JPEG, 20, 1), g4Alone = run(CQ_FORMAT_TIFF_G4, 21, 1);
    Bytes jpeg, g4;
    std::thread front([&] { jpeg = run(CQ_FORMAT_JPEG, 22, 20); });
    std::thread back([&] { g4 = run(CQ_FORMAT_TIFF_G4, 23, 20); });
    front.join();
    back.join();
    EXPECT_EQ(jpeg, jpegAlone);
    EXPECT_EQ(g4, g4Alone);
}

} // namespace
