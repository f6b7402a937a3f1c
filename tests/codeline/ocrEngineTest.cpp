// The OCR engine binding with the stand-in glyph decoder: loading, zones, font codes, the three inputs and
// the engine mutex.
#include "ocrEngine.h"
#include "bandBits.h"
#include "barcodeFixtures.h"
#include "codeLineHistory.h"
#include "codeLineRender.h"
#include "codeLineText.h"
#include "codelineFixture.h"
#include "codelineZone.h"
#include "deviceInfo.h"
#include "frontImageCodeLine.h"
#include "frontImageOcr.h"
#include "linkState.h"
#include "ocrBand.h"
#include "ocrCameraGains.h"
#include "ocrDecode.h"
#include "ocrFont.h"
#include "ocrResult.h"
#include "runRecords.h"
#include "sideRecord.h"
#include "standIns.h"
#include "windowImageStore.h"

#include "cqcallbacks.h"
#include "cqheap.h"
#include "cqsettings.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

using cqtest::GreyImage;
using cqtest::linesWith;

class OcrEngine : public cqtest::CodelineFixture {
  protected:
    void SetUp() override {
        CodelineFixture::SetUp();
        setOcrEngineModuleForTest("glyphdec");
        ASSERT_TRUE(loadOcrEngine());
        // Runs after the load, so a test that loads again finds exactly one DEInit line.
        cqtest::glyphdecReset();
        // Needed for the front image tests: with mode 0 DecodeCQSImage() returns -1 without
        // reading.
        linkState().mergeMode = 1;
        runRecords().defaultReadMode = 0x4;
        runRecords().barcodeFlag = 0;
        runRecords().re13bDecoding = 0;
        cqRejectCharacter('?');
    }
    void TearDown() override {
        setOcrEngineModuleForTest("");
        setOcrCameraGains(identityGains());
        freeWindowImage();
        runRecords().defaultReadMode = 0;
        runRecords().barcodeFlag = 0;
        runRecords().re13bDecoding = 0;
        CodelineFixture::TearDown();
    }
    // A gain of 1024 is a factor of one, and the black levels are zero, so samples pass unchanged.
    static OcrCameraGains identityGains() {
        OcrCameraGains g{};
        for (int& v : g.gain)
            v = 1024;
        return g;
    }
    std::string lastDecode() {
        auto lines = linesWith(cqtest::glyphdecLog(), "DEDecodeMem");
        // Returns an empty string when nothing was decoded, so the search in it fails cleanly.
        return lines.empty() ? "" : lines.back();
    }
};

// A front side image of width x height with the text in its bottom band, as the processing thread has it:
// rows bottom to top.
struct FrontImage {
    // After makeFront() the descriptor points into these pixels and to the record beside them. A
    // copy of the struct would still point at the original, so it is filled in place and passed by
    // reference.
    std::vector<uint8_t> pixels;
    DocumentRecord record{};
    ImageDescriptor d{};
};
void makeFront(FrontImage& f, const std::string& text, int width = 600, int height = 300) {
    // The text starts 70 rows above the lower edge, at row 230 of 300, inside the bottom 96 rows
    // that the band tests read.
    GreyImage g = cqtest::renderCodeLine(text, 3, width, height, 40, height - 70);
    // Turned bottom to top, so the text band comes first in memory.
    f.pixels = cqtest::flipRows(g);
    f.d.Data = f.pixels.data();
    f.d.Width = uint16_t(width);
    f.d.Height = uint16_t(height);
    f.d.Size = uint32_t(f.pixels.size());
    f.d.ResolutionX = 200;
    f.d.DocNumber = 12;
    // The decoders write the line they read into this record as well as into the caller's buffer.
    f.d.Document = &f.record;
}

TEST(OcrFont, Table) {
    const struct {
        int mode;
        // Two fonts can share the result, one in the low half and one in the high: 0x404 gives 3 |
        // 5 * 0x10000 = 327683. Some pairs have a code of their own instead, as 0x6 gives 6 and
        // 0x600 gives 14. Bits that select no font, such as 0x1 or 0x80, are ignored, so 0x480
        // gives the same 5 as 0x400.
        int font;
    } cases[] = {{0, 0},
                 {0x2, 2},
                 {0x4, 3},
                 {0x6, 6},
                 {0x10, 8},
                 {0x20, 7},
                 {0x40, 9},
                 {0x200, 4},
                 {0x400, 5},
                 {0x600, 14},
                 {0x800, 13},
                 {0xA00, 0x503},
                 {0x10000, 256},
                 {0x109 | 0x4, 3},
                 {0x404, 3 | 5 * 0x10000},
                 {0x480, 5},
                 {0x402, 2 | 5 * 0x10000},
                 {0x80, 0},
                 {0x1, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ocrFontFromReadMode(c.mode), c.font) << std::hex << c.mode;
}

TEST(CodelineZone, Table) {
    auto image = [](int w, int h, uint8_t v) {
        return GreyImage{w, h, std::vector<uint8_t>(size_t(w) * size_t(h), v)};
    };
    // leftDark starts as a copy of the bright image, and its first 100 columns are then darkened.
    GreyImage bright = image(400, 100, 230), dark = image(400, 100, 30), leftDark = bright;
    cqtest::fillRect(leftDark, 0, 0, 100, 100, 10);
    GreyImage fewBright = dark;
    cqtest::fillRect(fewBright, 0, 0, 400, 60, 230); // 60 % of the rows: below the 70 % a hit needs
    const struct {
        const char* name;
        GreyImage* image;
        // The order is x, width, y, height, not the usual pairing of x with y.
        CodelineZone start;
        CodelineZone expected;
    } cases[] = {
        {"bright paper", &bright, {1, 400, 1, 100}, {16, 368, 1, 99}},
        {"no bright column keeps the start", &dark, {1, 400, 1, 100}, {1, 400, 1, 99}},
        {"too few bright rows", &fewBright, {0, 0, 0, 100}, {0, 0, 0, 100}},
        // The zone's width comes from the hit on the left, its start from the hit on the right.
        {"dark left edge", &leftDark, {0, 0, 0, 100}, {16, 276, 0, 100}},
        {"no rows to search", &bright, {0, 0, 100, 50}, {0, 0, 100, 0}},
    };
    for (const auto& c : cases) {
        // The zone is both input and output: where no edge is found, the start value stays, which
        // is why each case sets its own.
        CodelineZone z = c.start;
        findCodelineZone(c.image->pixels.data(), c.image->width, c.image->height, c.image->width, z,
                         ZoneSearch{});
        EXPECT_EQ(z.x, c.expected.x) << c.name;
        // The bright image loses 16 columns on each side: 400 - 32 = 368. The dark left edge
        // shortens the width by another 92 to 276, while x stays 16.
        EXPECT_EQ(z.width, c.expected.width) << c.name;
        EXPECT_EQ(z.y, c.expected.y) << c.name;
        // The height is cut to the image even when no bright column is found: a start of 1 with
        // 100 rows ends past row 100, so 99 remain. A start at row 100 leaves 0.
        EXPECT_EQ(z.height, c.expected.height) << c.name;
    }
    // 1 + 400 is 401, one more than the 400 columns, so the width shrinks and the start stays.
    CodelineZone z = clipZone({1, 400, 1, 100}, 400, 100);
    EXPECT_EQ(z.width, 399) << "the initial zone reaches one pixel past the image";
    EXPECT_EQ(z.height, 99);
    // A negative width counts as empty, and both the start and the width are replaced, not just
    // the width.
    z = clipZone({300, -50, 0, 10}, 400, 100);
    EXPECT_EQ(z.x, 0) << "an empty zone becomes the whole image";
    EXPECT_EQ(z.width, 400);
}

TEST_F(OcrEngine, LoadsAndInitialises) {
    // Puts a result in place first; otherwise the check for no result would pass even if loading
    // cleared nothing.
    storeOcrResult(3, "old");
    setOcrEngineModuleForTest("glyphdec");
    ASSERT_TRUE(loadOcrEngine());
    EXPECT_TRUE(ocrEngineLoaded());
    EXPECT_EQ(ocrResultCode(), kNoOcrResult) << "a load clears the last result";
    std::string log = cqtest::glyphdecLog();
    EXPECT_EQ(linesWith(log, "DEInit 1").size(), 1u);
    EXPECT_EQ(linesWith(log, "DEConfig 0").size(), 1u);
    // The last argument ends up as parameter 13 and the first as parameter 14; the two in the
    // middle are not checked here.
    EXPECT_EQ(ocrEngineSetup(11, 2, 3, 44), 1);
    log = cqtest::glyphdecLog();
    EXPECT_EQ(linesWith(log, "DESetParameter 13 44").size(), 1u);
    EXPECT_EQ(linesWith(log, "DESetParameter 14 11").size(), 1u);
}

TEST_F(OcrEngine, LibrariesThatCannotServe) {
    const struct {
        const char* module;
        bool present;
        // A library that can't be loaded or initialised gives -1. One that loads but has no decode
        // function counts as present and gives -2 from the grey decode, while the window decode
        // returns -1 for all three.
        int greyResult;
    } cases[] = {
        {"glyphdec_absent", false, -1},
        {"glyphdec_noinit", false, -1},
        {"glyphdec_nodecode", true, -2},
    };
    FrontImage f;
    makeFront(f, "<123>");
    for (const auto& c : cases) {
        setOcrEngineModuleForTest(c.module);
        EXPECT_EQ(loadOcrEngine(), c.present) << c.module;
        EXPECT_EQ(ocrEngineLoaded(), c.present) << c.module;
        // Starts non-empty, to show that a failed decode clears the text instead of leaving an old
        // line in it.
        char text[256] = "x";
        EXPECT_EQ(ocrDecodeGrey(0x4, f.d.Data, f.d.Height, text, f.d.Width, 96, 96, 200), c.greyResult)
            << c.module;
        EXPECT_STREQ(text, "");
        EXPECT_EQ(ocrDecodeWindow(0x4, f.d.Data, f.d.Width, f.d.Height, 0), -1) << c.module;
    }
    // Counted before the absent library is loaded once more below, which would add to it. The
    // library that lacks a decode function logs no such line.
    EXPECT_EQ(traceCount("Cannot load glyphdec.dll"), 2);
    char text[64];
    setOcrEngineModuleForTest("glyphdec_absent");
    loadOcrEngine();
    EXPECT_EQ(DecodeCQSImage(&f.d, 96, text, sizeof text), -1) << "no software: the scanner's line stands";
}

TEST_F(OcrEngine, WindowDecode) {
    GreyImage w = cqtest::renderCodeLine("<1234567>", 3, 400, 104, 40, 30);
    const struct {
        const char* name;
        int readMode;
        bool blot;
        int code;
        std::string text;
        // Only the start of the call is given where one value matters. In the first row, 400 - 2 *
        // 16 leaves a width of 368, and a start at row 1 leaves 103 of the 104 rows.
        std::string call;
    } cases[] = {
        {"clean", 0x4, false, 1, "<1234567>", "font=3 zone=16,1,368,103 row=400 height=104 bpp=8 res=200"},
        {"font of a mixed read mode", 0x404, false, 1, "<1234567>", "font=327683 "},
        {"damaged glyph", 0x4, true, 0, "<12?4567>", "font=3 "},
    };
    for (const auto& c : cases) {
        // A copy, so the blot of one case doesn't reach the next.
        GreyImage image = w;
        // Characters are 24 columns apart from column 40, so 40 + 3 * 24 = 112 covers the fourth
        // one, the 3. It reads as '?', and the code drops from 1 to 0.
        if (c.blot) cqtest::fillRect(image, 40 + 3 * 24, 30, 15, 10, 20);
        EXPECT_EQ(ocrDecodeWindow(c.readMode, image.pixels.data(), image.width, image.height, 0x2), c.code)
            << c.name;
        char text[kOcrTextSize];
        EXPECT_EQ(getOcrResult(text, sizeof text), 1) << c.name;
        EXPECT_EQ(std::string(text), c.text) << c.name;
        EXPECT_NE(lastDecode().find(c.call), std::string::npos) << lastDecode();
        // The last argument of the decode stays readable as the debug flag afterwards.
        EXPECT_EQ(windowDebugFlag(), 0x2);
    }
    GreyImage blank{400, 104, std::vector<uint8_t>(400 * 104, 230)};
    // No glyph at all gives -1, which differs from the 0 for a line with rejects; the last result
    // is then withheld.
    EXPECT_EQ(ocrDecodeWindow(0x4, blank.pixels.data(), 400, 104, 0), -1);
    char text[kOcrTextSize];
    EXPECT_EQ(getOcrResult(text, sizeof text), 0) << "a code below 0 is no result";
    // All ink (a window of the bare track): one run far taller than the zone, a reject.
    GreyImage dark{400, 104, std::vector<uint8_t>(400 * 104, 15)};
    EXPECT_EQ(ocrDecodeWindow(0x4, dark.pixels.data(), 400, 104, 0), 0);
}

TEST_F(OcrEngine, FrontImageBand) {
    FrontImage f;
    makeFront(f, "<0012345>");
    const struct {
        const char* name;
        int readMode;
        int bandRows;
        std::string text;
        std::string call;
    } cases[] = {
        {"band", 0x4, 96, "<0012345>", "zone=16,0,568,96 row=600 height=96 bpp=8 res=200"},
        {"band rows beyond the image", 0x4, 5000, "<0012345>", "zone=16,0,568,300 row=600 height=300 "},
        {"alternative zone: the whole image", 0x10000, 96, "<0012345>",
         "font=256 zone=0,0,600,300 row=600 height=300"},
    };
    for (const auto& c : cases) {
        // The front image decoders take the read mode from the run records and not as an argument.
        runRecords().defaultReadMode = c.readMode;
        char text[256];
        // The band starts at row 0, the lowest row of the document. A request for 5000 rows is
        // limited to the 300 of the image, and the alternative zone ignores the band and the side
        // margins.
        int n = DecodeCQSImage(&f.d, c.bandRows, text, sizeof text);
        EXPECT_EQ(n, int(c.text.size())) << c.name;
        EXPECT_EQ(std::string(text), c.text) << c.name;
        EXPECT_EQ(std::string(f.record.CodeLine), c.text) << c.name;
        EXPECT_NE(lastDecode().find(c.call), std::string::npos) << c.name << ": " << lastDecode();
    }
    // The glyph '?' cannot be drawn: a blot stands for an unreadable character, the reject replaces it and
    // the trim drops it after a symbol.
    FrontImage g;
    makeFront(g, "<0012>  ");
    // Flipped back to top row first, so the blot can be placed with the same coordinates as the
    // text.
    GreyImage blot{600, 300, cqtest::flipRows(GreyImage{600, 300, g.pixels})};
    // 40 + 6 * 24 = 184 is the place right after the six characters of "<0012>".
    cqtest::fillRect(blot, 40 + 6 * 24, 230, 15, 24, 20);
    g.pixels = cqtest::flipRows(blot);
    // The assignment replaced the vector's buffer, so the descriptor has to be pointed at the new
    // one.
    g.d.Data = g.pixels.data();
    runRecords().defaultReadMode = 0x4;
    cqRejectCharacter('*');
    char text[256];
    // The seventh character is gone after the trim, so the length is 6, although the decoder
    // itself returned seven.
    EXPECT_EQ(DecodeCQSImage(&g.d, 96, text, sizeof text), 6);
    EXPECT_STREQ(text, "<0012>");
    char result[kOcrTextSize];
    getOcrResult(result, sizeof result);
    EXPECT_STREQ(result, "<0012>?") << "the last result keeps the decoder's own text";
    // Set back before the next step, since the reject character is global.
    cqRejectCharacter('?');
    linkState().mergeMode = 0;
    EXPECT_EQ(DecodeCQSImage(&f.d, 96, text, sizeof text), -1) << "mode 0 switches the optical reading off";
}

TEST_F(OcrEngine, FrontImageInColour) {
    for (int width : {600, 601}) {
        for (int packed : {0, 1}) {
            FrontImage f;
            makeFront(f, "<7788>", width);
            // Rows are either packed or padded to four bytes. At width 601 that is 1803 against
            // 1804 bytes; at width 600 both are 1800, so only the odd width tells the two layouts
            // apart.
            size_t stride = packed ? 3 * size_t(width) : (3 * size_t(width) + 3) / 4 * 4;
            std::vector<uint8_t> rgb = cqtest::toRgb(f.pixels, width, 300, stride);
            f.d.Data = rgb.data();
            f.d.Size = uint32_t(rgb.size());
            char text[64];
            EXPECT_EQ(DecodeCQSImageColor(&f.d, 96, text, sizeof text, packed), 6) << width << " " << packed;
            EXPECT_STREQ(text, "<7788>");
            // The decoder gets rows of a multiple of four pixels: 601 becomes 604, and 600 stays.
            int d = width == 600 ? 600 : 604;
            EXPECT_NE(lastDecode().find("row=" + std::to_string(d) + " height=96 bpp=24"), std::string::npos)
                << lastDecode();
        }
    }
    FrontImage f;
    makeFront(f, "<7788>");
    // The size is compared with what width and height require before a pixel is read, in grey as
    // in colour.
    f.d.Size = 100; // smaller than its rows
    char text[64];
    EXPECT_EQ(DecodeCQSImageColor(&f.d, 96, text, sizeof text, 1), -1);
    EXPECT_EQ(DecodeCQSImage(&f.d, 96, text, sizeof text), -1);
}

// The camera band's samples: columns of 96 in the order the camera sends them, after the size word.
std::vector<uint8_t> cameraBand(const GreyImage& t, const OcrCameraGains& g) {
    const int w = t.width;
    std::vector<uint8_t> band(4 + size_t(w) * 96);
    // The size word counts its own four bytes and is written high byte first.
    uint32_t n = uint32_t(band.size());
    band[0] = uint8_t(n >> 24), band[1] = uint8_t(n >> 16), band[2] = uint8_t(n >> 8), band[3] = uint8_t(n);
    for (int j = 0; j < w; ++j)
        for (int r = 0; r < 96; ++r) {
            // Both indexes run backwards, so the camera's first sample is the lower right pixel
            // and the picture is turned by 180 degrees. The image must have 96 rows.
            int value = t.pixels[size_t(95 - r) * size_t(w) + size_t(w - 1 - j)];
            // Applies the gain correction in reverse, so the decoder's correction restores the
            // picture. With black 10 and gain 2048, a pixel of 230 becomes 230 * 1024 / 2048 + 10
            // = 125. The gain must not be 0.
            band[4 + size_t(j) * 96 + size_t(r)] = uint8_t(value * 1024 / g.gain[r] + g.black[r]);
        }
    return band;
}

TEST_F(OcrEngine, CameraBand) {
    OcrCameraGains g{};
    for (int r = 0; r < 96; ++r)
        g.black[r] = 10, g.gain[r] = 2048;
    // The gains must be in place before the decode and must be the ones the band was built with.
    setOcrCameraGains(g);
    GreyImage t = cqtest::renderCodeLine("<4455667>", 3, 400, 96, 40, 30);
    std::vector<uint8_t> band = cameraBand(t, g);
    char text[256];
    decodeCameraBand(band.data(), uint32_t(band.size()), text, sizeof text);
    EXPECT_STREQ(text, "<4455667>");
    EXPECT_NE(lastDecode().find("row=400 height=96 bpp=8 res=200"), std::string::npos) << lastDecode();

    // Re-decoding keeps the band, top row first.
    runRecords().re13bDecoding = 1;
    decodeCameraBand(band.data(), uint32_t(band.size()), text, sizeof text);
    int w = 0, h = 0, row = 0, palette = 0;
    // Taking the image hands the buffer over, so the test frees it itself.
    uint8_t* kept = takeWindowImage(w, h, row, palette);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 96);
    EXPECT_EQ(palette, 256);
    // An exact comparison works only for pixel values that survive the halving: 230 goes to 115
    // and back, while an odd value would come back one lower.
    EXPECT_EQ(0, memcmp(kept, t.pixels.data(), t.pixels.size()));
    Lfree(kept);
    runRecords().re13bDecoding = 0;

    // A barcode in the band; its bits are dumped with trace bit 0x400.
    runRecords().barcodeFlag = 67;
    RSet.TRACELEVEL = 0x400;
    // Sets the number in the dump's name, bar0003.
    ocrCounter() = 3;
    cqtest::Band bar = cqtest::renderBand(cqtest::modulesFromDump("D214622C7AEC758"), 5);
    GreyImage b{bar.width, bar.height, bar.pixels};
    // Reuses the gains from above; the barcode passes through the same correction as the text.
    band = cameraBand(b, g);
    decodeCameraBand(band.data(), uint32_t(band.size()), text, sizeof text);
    EXPECT_STREQ(text, "AB");
    char result[kOcrTextSize];
    EXPECT_EQ(getOcrResult(result, sizeof result), 1);
    EXPECT_STREQ(result, "AB");
    char name[40];
    snprintf(name, sizeof name, "bar0003_%04d_048.raw", b.width);
    const std::string bits = cqtest::readFile(dir().file(name));
    // One bit per pixel: 48 rows are 6 bytes for each column, and the 048 in the name is that row
    // count.
    EXPECT_EQ(bits.size(), size_t(b.width) * 6);
}

std::string deliveredLine;
void deliverLine(char* text) {
    // Copies the text, so the line can be compared after the callback has returned.
    deliveredLine = text;
}

// The front processing thread of an OCR-camera scanner reads the line from the image and merges it with
// the scanner's MICR line of the same document.
TEST_F(OcrEngine, FrontProcessingThreadMergesWithTheScannersLine) {
    deliveredLine.clear();
    cqOnCodeLine(deliverLine);
    // The fixture doesn't restore the capabilities, so the test saves them and puts them back at
    // its end.
    const uint32_t savedCaps = deviceInfo().capabilities;
    deviceInfo().capabilities = kCapabilityOcrCamera;
    runRecords().defaultReadMode = 0x5;
    auto slot = std::make_unique<SideRecord>();
    FrontImage f;
    makeFront(f, "<OPT>");
    // The descriptor is copied, but it still points to the pixels and the record in f, which has
    // to outlive the slot.
    slot->mainDescriptor = f.d;
    slot->mainDescriptor.SideCode = 1;
    // makeFront() gives the image document number 12; the same number here lets the two lines
    // meet.
    historyStoreLine(12, "<MICR<");
    const int before = ocrCounter();
    EXPECT_EQ(readFrontImageCodeLine(slot.get()), 1);
    // The optical line comes first, then the separator, then the scanner's line.
    EXPECT_EQ(deliveredLine, "<OPT>" + std::string(1, codeLineSeparator) + "<MICR<");
    EXPECT_EQ(ocrCounter(), before + 1);
    EXPECT_STREQ(f.record.CodeLine, "<OPT>");
    // Documents 12 and 22 share a slot, ten apart. The separator is still delivered when no
    // scanner line follows it.
    historyStoreLine(22, "<OTHER<"); // the entry now belongs to another document
    EXPECT_EQ(readFrontImageCodeLine(slot.get()), 1);
    EXPECT_EQ(deliveredLine, "<OPT>" + std::string(1, codeLineSeparator))
        << "another document's line is not taken";
    // With 0x200 added to the capabilities the function returns 0 and leaves the image alone.
    deviceInfo().capabilities = savedCaps | 0x200;
    EXPECT_EQ(readFrontImageCodeLine(slot.get()), 0) << "a scanner that reads OCR itself";
    deviceInfo().capabilities = savedCaps;
    cqOnCodeLine(nullptr);
}

TEST_F(OcrEngine, CameraBandsOutOfTheOrdinary) {
    OcrCameraGains g{};
    // A negative factor turns each sample below zero; the result must stop at 0 and not wrap to a
    // bright value.
    for (int r = 0; r < 96; ++r)
        g.gain[r] = -1024;
    setOcrCameraGains(g);
    RSet.TRACELEVEL = 0x400;
    // The first four bytes hold no real size. The 40 columns follow from the length passed in:
    // (3844 - 4) / 96.
    std::vector<uint8_t> band(4 + 96 * 40, 200);
    char text[64];
    decodeCameraBand(band.data(), uint32_t(band.size()), text, sizeof text);
    std::string bmp = cqtest::readFile(dir().file("ocr0001.BMP"));
    // File header, info header, 256 palette entries of four bytes, then one byte for each of the
    // 96 * 40 pixels, so the pixels start at offset 1078.
    ASSERT_EQ(bmp.size(), 14u + 40 + 1024 + 96 * 40);
    EXPECT_EQ(bmp.find_first_not_of('\0', 14 + 40 + 1024), std::string::npos) << "negative gains give black";
    // Three columns are too few and are treated as none.
    std::vector<uint8_t> tiny(4 + 96 * 3, 200);
    decodeCameraBand(tiny.data(), uint32_t(tiny.size()), text, sizeof text);
    EXPECT_EQ(traceCount("holds no columns"), 1);
    // Shorter than the size word itself: the text must still come back empty, not with an older
    // line.
    decodeCameraBand(tiny.data(), 2, text, sizeof text);
    EXPECT_STREQ(text, "");
}

// Two threads decode at once, as the scan thread and the front processing thread do: each engine call
// sequence stays whole.
TEST_F(OcrEngine, TheEngineMutexKeepsCallSequencesWhole) {
    GreyImage w = cqtest::renderCodeLine("<111>", 3, 300, 104, 40, 30);
    FrontImage f;
    makeFront(f, "<222>");
    // Gives the two threads different resolutions, 200 for the window and 300 here, so a mixed-up
    // call can be recognised in the log.
    f.d.ResolutionX = 300;
    // Both threads count into it.
    std::atomic<int> bad{0};
    std::thread window([&] {
        for (int i = 0; i < 150; ++i) {
            ocrDecodeWindow(0x4, w.pixels.data(), w.width, w.height, 0);
            char text[kOcrTextSize];
            getOcrResult(text, sizeof text);
            // The last result is shared, so the front thread may replace it between this thread's
            // decode and its read. Either whole line is accepted; a mixture of the two is not.
            if (strcmp(text, "<111>") != 0 && strcmp(text, "<222>") != 0) ++bad;
        }
    });
    std::thread front([&] {
        for (int i = 0; i < 150; ++i) {
            char text[64];
            // This line comes back in the thread's own buffer, so it has to be its own text each
            // time, with length 5.
            if (DecodeCQSImage(&f.d, 96, text, sizeof text) != 5 || strcmp(text, "<222>") != 0) ++bad;
        }
    });
    window.join();
    front.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(cqtest::glyphdecInterleaved(), 0);
    // A row length of 300 belongs to the window and must go with 200 dpi, a row of 600 with 300
    // dpi. A wrong pair would mean that one thread's settings reached the other's decode.
    for (const std::string& line : linesWith(cqtest::glyphdecLog(), "DEDecodeMem")) {
        bool windowCall = line.find("row=300 ") != std::string::npos;
        EXPECT_NE(line.find(windowCall ? "res=200" : "res=300"), std::string::npos) << line;
    }
}

} // namespace
