// E13B re-decoding with the stand-in re-decoder: loading, the reversals, the band crop and both paths.
#include "codeLineHistory.h"
#include "codeLineRender.h"
#include "codelineFixture.h"
#include "e13bPositions.h"
#include "e13bRedecode.h"
#include "ocrBandCrop.h"
#include "re13bLoader.h"
#include "standIns.h"
#include "windowImageStore.h"

#include "cqcallbacks.h"
#include "cqheap.h"
#include "cqsettings.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

using cqtest::linesWith;

class E13B : public cqtest::CodelineFixture {
  protected:
    void SetUp() override {
        CodelineFixture::SetUp();
        setRe13bModuleForTest("RE13B");
        // The log is reset after this load, so the ReInit written here is not among the lines that
        // the Loading test counts.
        ASSERT_EQ(loadRE13BLibrary(), 1);
        cqtest::re13bReset();
        // The counter becomes part of the dump names: 4 gives micrpos0004.txt and
        // ocr0004_0592_096.raw further down.
        ocrCounter() = 4;
    }
    void TearDown() override {
        setRe13bModuleForTest("");
        // Drops a band that a test stored but no decode took, so it can't be found by the next
        // test.
        freeWindowImage();
        CodelineFixture::TearDown();
    }
    std::string lastCall() {
        auto lines = linesWith(cqtest::re13bLog(), "ReDecode");
        // back() on an empty vector is undefined, so a test without a call gets an empty string,
        // and its search then fails as a normal expectation.
        return lines.empty() ? "" : lines.back();
    }
};

// Builds the position record as the scanner sends it: resolution first, the count in its own word,
// then the values from kE13BFirstPosition on, last character first. A negative count means the
// length of the list, so five values give 5; another count can be passed to disagree with the
// list. The list has to fit into the words array.
E13BCharPositions positionsOf(std::initializer_list<uint16_t> scannerOrder, uint16_t resolution = 200,
                              int count = -1) {
    E13BCharPositions p{};
    p.words[0] = resolution;
    p.words[kE13BCountWord] = uint16_t(count < 0 ? int(scannerOrder.size()) : count);
    int i = kE13BFirstPosition;
    for (uint16_t v : scannerOrder)
        p.words[i++] = v;
    return p;
}

TEST_F(E13B, Loading) {
    const struct {
        const char* module;
        int result;
    } cases[] = {{"RE13B_absent", -1}, {"RE13B_noinit", -2}, {"RE13B", 1}};
    // The loadable module comes last on purpose: the checks after the loop need it to be the one
    // still loaded.
    for (const auto& c : cases) {
        setRe13bModuleForTest(c.module);
        EXPECT_EQ(loadRE13BLibrary(), c.result) << c.module;
        EXPECT_EQ(loadRE13B(), c.result >= 0) << c.module;
    }
    // The loop asks for the module twice, through loadRE13BLibrary() and loadRE13B(), yet one
    // initialisation is expected: a loaded module is not initialised again.
    EXPECT_EQ(linesWith(cqtest::re13bLog(), "ReInit 0 13").size(), 1u);
    EXPECT_EQ(loadRE13BLibrary(), 1) << "already loaded";
    EXPECT_EQ(linesWith(cqtest::re13bLog(), "ReInit").size(), 1u);
}

TEST_F(E13B, CallReversesTheTextAndPositions) {
    const std::string longLine(200, '1');
    const struct {
        const char* name;
        std::string text;
        std::vector<uint16_t> positions;
        int n;
        std::string passedText;
        std::string passedPositions;
        // The smallest of n, the text length and 128. Four positions for the two characters "21"
        // give 2, and the positions are cut to the first two before they are reversed, hence
        // "6,5".
        int passedCount;
    } cases[] = {
        {"no positions", "", {}, 0, "", "", 0},
        {"three", "CBA", {10, 20, 30}, 3, "ABC", "30,20,10", 3},
        // The caller hands its line reversed: the first n characters come back in reading order.
        {"the first n characters", "<12345", {1, 2, 3}, 3, "21<", "3,2,1", 3},
        {"more positions than characters", "21", {5, 6, 7, 8}, 4, "12", "6,5", 2},
        {"at most 128", longLine, std::vector<uint16_t>(200, 9), 200, std::string(128, '1'), "", 128},
    };
    for (const auto& c : cases) {
        char text[kRe13bTextSize] = {};
        // The array starts zeroed and its last byte is not written, so the text stays terminated
        // even at full length.
        strncpy(text, c.text.c_str(), sizeof text - 1);
        char result[kRe13bTextSize], aux[kRe13bTextSize], ocr[kRe13bTextSize];
        // The three outputs are filled to the last byte with no terminator, so a length below the
        // array size later shows that the call ended each string, also when n is 0.
        memset(result, 'r', sizeof result);
        memset(aux, 'a', sizeof aux);
        memset(ocr, 'o', sizeof ocr);
        EXPECT_EQ(callReDecode(text, c.positions.data(), c.n, 200, nullptr, 0, 0, result, aux, ocr), 1)
            << c.name;
        // The reversal happens in the caller's own buffer, which is why the text is compared after
        // the call: "<12345" with n = 3 has become "21<".
        EXPECT_EQ(std::string(text), c.passedText) << c.name;
        std::string call = lastCall();
        // The blank after the number keeps "n=12" from matching "n=128".
        EXPECT_NE(call.find("n=" + std::to_string(c.passedCount) + " "), std::string::npos) << call;
        EXPECT_NE(call.find("text=" + c.passedText + " "), std::string::npos) << call;
        if (!c.passedPositions.empty()) {
            EXPECT_NE(call.find("pos=" + c.passedPositions + " "), std::string::npos) << call;
        }
        EXPECT_LT(strlen(result), sizeof result);
        EXPECT_LT(strlen(aux), sizeof aux);
        EXPECT_LT(strlen(ocr), sizeof ocr);
    }
    setRe13bModuleForTest("RE13B_absent");
    char text[8] = "12", result[kRe13bTextSize] = "kept", aux[kRe13bTextSize], ocr[kRe13bTextSize];
    EXPECT_EQ(callReDecode(text, nullptr, 2, 200, nullptr, 0, 0, result, aux, ocr), 0);
    EXPECT_STREQ(result, "kept") << "without the re-decoder the result stays as it was";
}

TEST(OcrBandCrop, Table) {
    auto band = [](int w, int rows, uint8_t v) { return std::vector<uint8_t>(size_t(w) * size_t(rows), v); };
    std::vector<uint8_t> bright = band(101, 96, 230), dark = band(101, 96, 10), framed = band(200, 96, 10);
    // Columns 40 to 169 of 200 are bright, so a search for the document's edges has something to
    // find on both sides.
    for (int r = 0; r < 96; ++r)
        for (int c = 40; c < 170; ++c)
            framed[size_t(r) * 200 + size_t(c)] = 230;
    const struct {
        const char* name;
        std::vector<uint8_t>* pixels;
        int width, left, right, threshold;
        // A distance between the edges is cut to a multiple of four and four is added. With width
        // 101 and margins of 8 the edges are 8 and 93: 85 / 4 * 4 + 4 = 88. With margins of 0 it
        // is 101 / 4 * 4 + 4 = 104, wider than the source.
        int newWidth;
        int firstColumn; // of the source, found at column 0 of the crop
    } cases[] = {
        {"threshold 0 keeps the margins", &dark, 101, 8, 8, 0, (93 - 8) / 4 * 4 + 4, 8},
        {"all dark: both edges fall back to the margins", &dark, 101, 8, 8, 30, 88, 8},
        {"margin 0 on an odd width", &bright, 101, 0, 0, 30, 104, 0},
        {"margins beyond the middle are kept inside", &bright, 101, -20, 500, 0, (101 - 49) / 4 * 4 + 4 - 48,
         0},
        {"the document between dark edges", &framed, 200, 8, 8, 30, 128, 43},
    };
    for (const auto& c : cases) {
        int width = c.width;
        // The width is passed by reference and comes back as the width of the crop, hence the copy
        // in each pass. The returned buffer belongs to the caller, who frees it with Lfree.
        uint8_t* out = cropOcrBand(c.pixels->data(), width, 96, c.left, c.right, c.threshold);
        ASSERT_NE(out, nullptr) << c.name;
        // The row is picked by the word "inside" in its name, so renaming it changes what is
        // checked. For margins beyond the middle, just a result and a width divisible by four are
        // required.
        if (std::string(c.name).find("inside") == std::string::npos) {
            EXPECT_EQ(width, c.newWidth) << c.name;
            // Only the framed band differs from column to column; there, source column 43 lies in
            // the bright part, which begins at 40.
            EXPECT_EQ(out[0], (*c.pixels)[size_t(c.firstColumn)]) << c.name;
        }
        EXPECT_EQ(width % 4, 0) << c.name;
        Lfree(out);
    }
}

TEST_F(E13B, ScanThreadRedecodesFromTheKeptBand) {
    cqtest::GreyImage band = cqtest::renderCodeLine("12345", 3, 600, 96, 40, 30);
    const uint32_t document = 17;
    // Seven characters but five positions: the line is turned round, its first five characters
    // "54?21" are taken and turned back, so the module gets "12?45" and the leading "99" is
    // dropped.
    historyStoreLine(document, "9912?45");
    historyStorePositions(document, positionsOf({100, 80, 60, 40, 20}));
    ASSERT_TRUE(storeWindowImage(band.pixels.data(), 600, 96, 600, 256, false));
    // Has to be set before the decode, which writes the dump files and trace lines compared below.
    RSet.TRACELEVEL = 0x400 | 0x800;
    char line[256] = "9912?45";
    EXPECT_EQ(decodeE13BRFromPc(line, sizeof line, document), 1);
    EXPECT_STREQ(line, "12345");
    std::string call = lastCall();
    // The positions arrive in reading order, 20 up to 100, matching the text. The band of 600
    // columns has been cropped to 592 on the way.
    EXPECT_NE(
        call.find("n=5 res=200 reserved=0 bpp=8 w=592 h=96 dpi=200 text=12?45 pos=20,40,60,80,100 ocr=12345"),
        std::string::npos)
        << call;
    char entry[kHistoryLineSize];
    historyLine(document, entry, sizeof entry);
    EXPECT_STREQ(entry, "12?45") << "the history entry ends in reading order, its last n characters";
    // The dump lists the positions in the scanner's order, 100 first, while its code line is
    // already in reading order; the two are not meant to line up.
    EXPECT_EQ(
        cqtest::readFile(dir().file("micrpos0004.txt")),
        "Resolution: 200\nLenPosChar: 5\nVal 000: 100\nVal 001: 80\nVal 002: 60\nVal 003: 40\nVal 004: 20\n"
        "MicrCodeline     :12?45\nOcrCodeline      :12345\nAuxiliaryCodeline:n=5\n"
        "ResultCodeline   :12345\n");
    // One byte per pixel and no header: 592 * 96 = 56832 bytes.
    EXPECT_EQ(cqtest::readFile(dir().file("ocr0004_0592_096.raw")).size(), 592u * 96u);
    EXPECT_EQ(traceCount("MICCodeline:12?45"), 1);
    EXPECT_EQ(traceCount("RECCodeline:12345"), 1);
    // The image is used once.
    strcpy(line, "scanner");
    // The first decode took the image out of the store, so this one returns 0 and must leave the
    // caller's line alone.
    EXPECT_EQ(decodeE13BRFromPc(line, sizeof line, document), 0);
    EXPECT_STREQ(line, "scanner");
}

TEST_F(E13B, AnEntryOfAnotherDocumentIsNotTaken) {
    cqtest::GreyImage band = cqtest::renderCodeLine("12345", 3, 600, 96, 40, 30);
    historyStoreLine(17, "12?45");
    historyStorePositions(17, positionsOf({1, 2, 3, 4, 5}));
    historyStoreLine(27, "99999"); // the same slot, ten documents later
    historyStorePositions(27, positionsOf({9, 9, 9, 9, 9}));
    ASSERT_TRUE(storeWindowImage(band.pixels.data(), 600, 96, 600, 256, false));
    char line[256] = "12?45";
    // The decode still succeeds, because the image is there; only the text and positions are
    // missing. The n=0 in the log shows that document 27's entry was not used for document 17.
    EXPECT_EQ(decodeE13BRFromPc(line, sizeof line, 17), 1);
    EXPECT_NE(lastCall().find("n=0 "), std::string::npos) << lastCall();
}

TEST_F(E13B, ProcessingThreadRedecodesTheFrontBand) {
    cqtest::GreyImage page = cqtest::renderCodeLine("6789", 3, 400, 200, 40, 150);
    for (bool colour : {false, true}) {
        historyStoreLine(33, "67?9");
        // Stored anew in each pass, so the grey and the colour decode start from the same entry.
        historyStorePositions(33, positionsOf({4, 3, 2, 1}));
        // The descriptor holds its rows bottom to top, so the text drawn at row 150 of 200 falls
        // into the first 96 rows in memory.
        std::vector<uint8_t> grey = cqtest::flipRows(page);
        std::vector<uint8_t> rgb = cqtest::toRgb(grey, 400, 200, 1200);
        DocumentRecord record{};
        ImageDescriptor d{};
        d.Data = colour ? rgb.data() : grey.data();
        d.Size = uint32_t(colour ? rgb.size() : grey.size());
        d.Width = 400;
        d.Height = 200;
        d.Document = &record;
        char result[256];
        int n = colour ? DecodeCQSRE13BColor(&d, 96, result, sizeof result, 1, 33)
                       : DecodeCQSRE13B(&d, 96, result, sizeof result, 33);
        // The return value is the length of the line, and the same line goes to the caller's
        // buffer and to the document record.
        EXPECT_EQ(n, 4) << colour;
        EXPECT_STREQ(result, "6789");
        EXPECT_STREQ(record.CodeLine, "6789");
        EXPECT_NE(lastCall().find("text=67?9 pos=1,2,3,4 ocr=6789"), std::string::npos) << lastCall();
    }
    DocumentRecord record{};
    ImageDescriptor d{};
    d.Width = 400;
    d.Height = 200;
    d.Document = &record;
    char result[8];
    // Data and Size are still zero here, and that gives -1 instead of a length.
    EXPECT_EQ(DecodeCQSRE13B(&d, 96, result, sizeof result, 33), -1) << "no image";
}

class E13BDevice : public cqtest::CodelineSimFixture {};

// Atomic, so the callback may run on another thread than the test.
std::atomic<int> lastError{0};
void recordError(int code) {
    lastError = code;
}

TEST_F(E13BDevice, PositionsCommandFailure) {
    cqOnError(recordError);
    lastError = 0;
    E13BCharPositions p;
    // Filled with a pattern, so the zeros checked afterwards can only come from the failed call
    // clearing the record; stale positions would otherwise look like valid ones.
    memset(&p, 0xAB, sizeof p);
    sim().inject("op=66 : refuse");
    EXPECT_EQ(getE13BCharPos(p), -9);
    EXPECT_EQ(p.count(), 0);
    EXPECT_EQ(p.resolution(), 0);
    // A refusal may surface as either of two codes, so the two counts are added: exactly one trace
    // line of either kind is allowed.
    EXPECT_EQ(traceCount("E\tgetE13BCharPos() Error [8203]") + traceCount("E\tgetE13BCharPos() Error [8202]"),
              1);
    EXPECT_TRUE(lastError == 8203 || lastError == 8202) << lastError;
    cqOnError(nullptr);
}

} // namespace
