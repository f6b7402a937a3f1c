// Cleaning, substitution and merge of code-line texts.
#include "codeLineText.h"
#include "codeLineMerge.h"
#include "codeLineTrim.h"
#include "codelineFixture.h"
#include "linkState.h"
#include "ocrResult.h"
#include "ocrSubstitution.h"
#include "settingsFile.h"

#include "cqcallbacks.h"
#include "cqsettings.h"
#include "plat/ini.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

using cqtest::CodelineFixture;
// A string rather than a char, so that the tables can join it to literals with +.
const std::string sep(1, codeLineSeparator);

class CodeLineText : public CodelineFixture {};

// With mixed 0, outer blanks go, and outer rejects go only when they touch a symbol such as '<'.
// Next to a digit they stay, because they may stand for lost digits. The result counts the rejects
// left in the text. The rows with a separator show the other modes, where rejects beside the
// separator can turn into blanks, and -2 reports a first field with nothing readable.
TEST_F(CodeLineText, TrimTable) {
    const struct {
        std::string in;
        int mixed;
        int result;
        std::string out;
    } cases[] = {
        {"  ?\?<123?\?45<?\?  ", 0, 2, "<123??45<"},
        {"??12345", 0, 2, "??12345"},
        {"<1234??", 0, 2, "<1234??"},
        {"  ?? ? ", 0, -1, ""},
        {"", 0, -1, ""},
        {"12345   ", 0, 0, "12345"},
        {"??" + sep + "<123<", 1, -2, ""},
        {"??" + sep + "<123<", 8, 0, "  " + sep + "<123<"},
        {"<12<??" + sep + "123", 1, 0, "<12<  " + sep + "123"},
        {"<12<??" + sep + "12?3", 1, 1, "<12<  " + sep + "12?3"},
        {"  12" + sep + "34", 1, 0, "12" + sep + "34"},
    };
    for (const auto& c : cases) {
        // The input is a writable array because the trim may change it, and "junk" in the output
        // shows that an empty result was really written.
        char in[64] = {}, out[64] = "junk";
        memcpy(in, c.in.data(), c.in.size());
        EXPECT_EQ(OCR_Sfronda(in, out, sizeof out, '?', c.mixed, 0), c.result) << c.in;
        EXPECT_EQ(std::string(out), c.out) << c.in;
    }
}

// The leading stars touch '<' and go. The trailing ones follow the digit 5 and stay, so 1 inside
// plus 2 at the end gives 3. With a closing '<' the trailing stars go too and only the inner one
// is counted.
TEST_F(CodeLineText, TrimCountsTheRejectCharacterGiven) {
    char in[] = "**<123*45**";
    char out[sizeof in];
    EXPECT_EQ(OCR_Sfronda(in, out, sizeof out, '*', 0, 0), 3);
    EXPECT_STREQ(out, "<123*45**");
    char symbol[] = "**<123*45<**";
    EXPECT_EQ(OCR_Sfronda(symbol, out, sizeof out, '*', 0, 0), 1);
    EXPECT_STREQ(out, "<123*45<");
}

// The call writes to its input as well as its output, so callers must pass memory they own and can
// modify.
TEST_F(CodeLineText, TrimNonMixedDropsTheInputsTrailingBlanks) {
    char in[] = "123   ";
    char out[sizeof in];
    OCR_Sfronda(in, out, sizeof out, '?', 0, 0);
    EXPECT_STREQ(in, "123");
}

// A result that does not fit is dropped whole instead of being cut, and the return value is the
// same -1 as for a line with nothing in it.
TEST_F(CodeLineText, TrimRefusesAnOutputTooSmall) {
    char in[] = "<123456789<";
    char out[4] = "abc";
    EXPECT_EQ(OCR_Sfronda(in, out, sizeof out, '?', 0, 0), -1);
    EXPECT_STREQ(out, "");
}

// The log is kept for the whole test, so the counts add up over the calls. The first call must
// therefore add nothing for the later figures of 2 and 1 to hold.
TEST_F(CodeLineText, TrimTraceLinesOnlyWithBit2) {
    char in[] = " ?<12> ";
    char out[16];
    OCR_Sfronda(in, out, sizeof out, '?', 0, 0);
    EXPECT_EQ(traceCount("OCR_Sfronda"), 0);
    OCR_Sfronda(in, out, sizeof out, '?', 0, 0x2);
    EXPECT_EQ(traceCount("OCR_Sfronda str = "), 2);
    EXPECT_EQ(traceCount("OCR_Sfronda Errors count = 0"), 1);
    char empty[] = "???";
    OCR_Sfronda(empty, out, sizeof out, '?', 0, 0x2);
    EXPECT_EQ(traceCount("OCR_Sfronda codeline empty!"), 1);
}

// The return value is a found flag and not a count: two replacements still give 1. Searching for
// the terminator finds nothing, so the string cannot lose its end.
TEST_F(CodeLineText, ReplaceChar) {
    char a[] = "1?2?";
    EXPECT_EQ(replaceChar(a, '?', '*'), 1);
    EXPECT_STREQ(a, "1*2*");
    EXPECT_EQ(replaceChar(a, '?', '*'), 0);
    EXPECT_EQ(replaceChar(a, '*', '*'), 1) << "found, even when nothing changes";
    EXPECT_EQ(replaceChar(a, '\0', 'x'), 0);
    EXPECT_STREQ(a, "1*2*");
}

// A separator is accepted with 1, yet the reject character becomes '?'. The return value alone
// does not tell which character is in force. The last call puts '?' back so that the setting does
// not leak into other tests.
TEST_F(CodeLineText, RejectCharacterNeverEndsOrSplitsALine) {
    EXPECT_EQ(cqRejectCharacter('*'), 1);
    EXPECT_EQ(codeLineReject(), '*');
    EXPECT_EQ(cqRejectCharacter(codeLineSeparator), 1);
    EXPECT_EQ(codeLineReject(), '?') << "a separator as reject would forge fields";
    EXPECT_EQ(cqRejectCharacter('?'), 1);
}

// POS counts non-blank characters from 1, so position 3 of "1 2O" is the O at index 3. Type N
// turns a letter into a digit and C does the reverse, which is also what a missing TYPE means.
// Without NUMCHANGES the pair O and 0 applies. Positions 0 and 9 hit no character, and an empty
// VAL changes nothing.
TEST_F(CodeLineText, Substitutions) {
    const struct {
        const char* ini;
        const char* line;
        int changed;
        const char* result;
    } cases[] = {
        {"[OCR]\nNUM=1\nPOS00=3\nTYPE00=N\n", "12O45", 1, "12045"},
        {"[OCR]\nNUM=1\nPOS00=3\nTYPE00=N\n", "12o45", 1, "12045"},
        {"[OCR]\nNUM=1\nPOS00=3\nTYPE00=C\n", "12045", 1, "12O45"},
        {"[OCR]\nNUM=1\nPOS00=3\n", "12045", 1, "12O45"},
        {"[OCR]\nNUM=1\nPOS00=3\nTYPE00=N\n", "1 2O", 1, "1 20"},
        {"[OCR]\nNUM=1\nPOS00=0\nTYPE00=N\n", "O2O", 0, "O2O"},
        {"[OCR]\nNUM=1\nPOS00=9\nTYPE00=N\n", "O2O", 0, "O2O"},
        {"[OCR]\nNUM=1\nPOS00=1\nTYPE00=Numeric\nNUMCHANGES=2\nCAR00=S\nVAL00=5\nCAR01=B\nVAL01=8\n", "B1", 1,
         "81"},
        {"[OCR]\nNUM=1\nPOS00=1\nTYPE00=N\nCAR00=O\nVAL00=\n", "O1", 0, "O1"},
        {"[OCR]\nNUM=1\nPOS00=1\nTYPE00=N\n",
         "\xd6"
         "1",
         0,
         "\xd6"
         "1"},
    };
    for (const auto& c : cases) {
        readOcrSubstitutions(plat::ini::File::parse(c.ini));
        char line[32] = {};
        strcpy(line, c.line);
        EXPECT_EQ(applyOcrSubstitutions(line), c.changed) << c.ini << c.line;
        EXPECT_STREQ(line, c.result) << c.ini;
    }
}

// NUM=70 is held to 49 entries, so index 48 is the last one, and its missing TYPE reads as 'C'.
// The returned font is 0 when the section is disabled, and a negative NUMCHANGES counts as none.
// nthNonBlank counts from 0, unlike POS: in " a b" number 1 is the b at index 3.
TEST_F(CodeLineText, SubstitutionTableCountsAndFont) {
    EXPECT_EQ(readOcrSubstitutions(plat::ini::File::parse("[OCR]\nENABLED=1\nFONT=6\nNUM=70\n")), 6);
    OcrSubstitution t = ocrSubstitutionTable();
    EXPECT_EQ(t.positionCount, 49);
    EXPECT_EQ(t.changeCount, 1);
    EXPECT_EQ(t.positions[48].type, 'C');
    EXPECT_TRUE(substitutionApplies(0x4));
    EXPECT_FALSE(substitutionApplies(0x1));
    EXPECT_EQ(readOcrSubstitutions(plat::ini::File::parse("[OCR]\nENABLED=0\nFONT=6\n")), 0);
    EXPECT_EQ(readOcrSubstitutions(plat::ini::File::parse("[OCR]\nENABLED=1\nFONT=0\nNUMCHANGES=-4\n")), 0);
    EXPECT_EQ(ocrSubstitutionTable().changeCount, 0);
    EXPECT_EQ(nthNonBlank(" a b", 1), 3);
    EXPECT_EQ(nthNonBlank(" a b", 2), -1);
    EXPECT_EQ(nthNonBlank(" a b", -1), -1);
}

TEST_F(CodeLineText, FieldHelpers) {
    // findChar gives 0 both for a match at index 0 and for no match, which is why the copy helpers
    // treat a leading separator as absent.
    EXPECT_EQ(findChar((sep + "12").c_str(), codeLineSeparator), 0);
    EXPECT_EQ(findChar("12", codeLineSeparator), 0);
    EXPECT_EQ(findChar(("12" + sep).c_str(), codeLineSeparator), 2);
    char out[32];
    copyAfterSeparator((sep + "XYZ").c_str(), out, sizeof out, 0x4);
    EXPECT_EQ(std::string(out), sep + "XYZ") << "a leading separator reads as none";
    copyAfterSeparator(("AB" + sep + "XYZ").c_str(), out, sizeof out, 0x4);
    EXPECT_STREQ(out, "XYZ");
    copyAfterSeparator(("AB" + sep + "XYZ").c_str(), out, sizeof out, 0x1);
    EXPECT_EQ(std::string(out), "AB" + sep + "XYZ") << "no optical bits: the whole line";
    copyFirstField(("AB" + sep + "XYZ").c_str(), out, sizeof out, 0x5);
    EXPECT_STREQ(out, "AB");
    copyFirstField("ABXYZ", out, sizeof out, 0x5);
    EXPECT_STREQ(out, "") << "MICR bits without a separator: no first field";
    copyFirstField("ABXYZ", out, sizeof out, 0x4);
    EXPECT_STREQ(out, "ABXYZ");
    char b[8] = "abcdef";
    // Returns the length up to and including the separator: index 3 gives 4. Position -1 writes at
    // index 0 and gives 1, while position 0 writes nothing and gives 0.
    EXPECT_EQ(putFieldSeparator(3, b, sizeof b), 4);
    EXPECT_EQ(b[3], codeLineSeparator);
    EXPECT_EQ(putFieldSeparator(-1, b, sizeof b), 1);
    EXPECT_EQ(b[0], codeLineSeparator);
    EXPECT_EQ(putFieldSeparator(0, b, sizeof b), 0);
    EXPECT_EQ(putFieldSeparator(-2, b, sizeof b), 0);
    EXPECT_EQ(putFieldSeparator(8, b, sizeof b), 0) << "beyond the buffer: nothing written";
}

// In mode 1 the fields are joined, a MICR text from the PC replaces the device line, and software
// text starting with byte 0x80 leaves its field empty. In mode 2 a reject in the scanner's field
// is not enough: seven characters without a reject replace "12?4", but six do not, nor do seven
// that contain a '?'.
TEST_F(CodeLineText, MergeTable) {
    constexpr int kOptical = 0x4, kMicr = 0x1, kBoth = 0x5;
    const struct {
        int mode;
        int readMode;
        std::string software, micr, line, expected;
    } cases[] = {
        // Device line only: no software reading.
        {1, kMicr, "", "", "12345", "12345"},
        {1, kOptical, "", "", "12345", ""},
        // PC line only.
        {1, kOptical, "ABC", "", "", "ABC"},
        {1, kMicr, "", "<123<", "", "<123<"},
        // Both, with the separator.
        {1, kBoth, "ABC", "", "XYZ", "ABC" + sep + "XYZ"},
        {1, kBoth, "", "", "XYZ", sep + "XYZ"},
        {1, kBoth, "ABC", "<99<", "XYZ", "ABC" + sep + "<99<"},
        {1, kBoth,
         "\x80"
         "BC",
         "", "XYZ", sep + "XYZ"},
        // Mode 2: the PC's reading wins only where the scanner's field has a reject.
        {2, kOptical, "1234567", "", "12?4", "1234567"},
        {2, kOptical, "123456", "", "12?4", "12?4"},
        {2, kOptical, "12345?7", "", "12?4", "12?4"},
        {2, kOptical, "1234567", "", "1234", "1234"},
        {2, kBoth, "ABCDEFG", "<12345678<", "AB?D" + sep + "<1?3<", "ABCDEFG" + sep + "<12345678<"},
        {2, kBoth, "", "", "AB?D" + sep + "<1?3<", "AB?D" + sep + "<1?3<"},
        {2, kMicr, "", "<12345678<", "<1?3<", "<12345678<"},
        // Mode 0 keeps the line, other modes empty it.
        {0, kBoth, "ABC", "<1<", "XYZ", "XYZ"},
        {3, kBoth, "ABC", "<1<", "XYZ", ""},
        {-1, kBoth, "ABC", "<1<", "XYZ", ""},
    };
    for (const auto& c : cases) {
        linkState().mergeMode = c.mode;
        char line[kCodeLineSize] = {};
        memcpy(line, c.line.data(), c.line.size());
        // The call returns 1 even for the modes that empty the line, so only the text shows the
        // outcome.
        EXPECT_EQ(
            mergeCodelines(7, c.software.c_str(), c.micr.c_str(), line, sizeof line, c.readMode, c.readMode),
            1);
        EXPECT_EQ(std::string(line), c.expected)
            << "mode " << c.mode << " read mode " << c.readMode << " sw '" << c.software << "' micr '"
            << c.micr << "' line '" << c.line << "'";
    }
}

TEST_F(CodeLineText, MergeChoiceLinesFollowTheWindowTraceBits) {
    linkState().mergeMode = 2;
    char line[kCodeLineSize] = "12?4";
    mergeCodelines(5, "1234567", "", line, sizeof line, 0x4, 0x4);
    EXPECT_EQ(traceCount("HW (5)"), 0);
    setWindowDebugFlag(0x2);
    // The first merge has already replaced the line with the software text, so the reject must be
    // put back for the choice to be made again.
    strcpy(line, "12?4");
    mergeCodelines(5, "1234567", "", line, sizeof line, 0x4, 0x4);
    EXPECT_EQ(traceCount("HW (5): 12?4"), 1);
    EXPECT_EQ(traceCount("SW (5): 1234567"), 1);
}

// Two texts of 255 characters and a separator exceed the line, so the merge must stop at the last
// byte and keep the terminator. In the 8-byte buffer 7 characters of "ABCDEFGHIJ" remain.
TEST_F(CodeLineText, MergeOfLongTextsStaysInItsBuffers) {
    linkState().mergeMode = 1;
    std::string software(255, 'A'), micr(255, 'B');
    char line[kCodeLineSize];
    memset(line, 'C', sizeof line - 1);
    line[sizeof line - 1] = '\0';
    mergeCodelines(1, software.c_str(), micr.c_str(), line, sizeof line, 0x5, 0x5);
    EXPECT_EQ(strlen(line), sizeof line - 1);
    EXPECT_EQ(traceCount("is cut to 255"), 1) << "a cut is never silent";
    char small[8];
    strcpy(small, "XYZ");
    mergeCodelines(1, "ABCDEFGHIJ", "", small, sizeof small, 0x4, 0x4);
    EXPECT_STREQ(small, "ABCDEFG");
}

// A negative code makes getOcrResult return 0, but the text is still copied out, so callers can
// see a partial reading such as "12?". Long texts are cut to 255 characters.
TEST_F(CodeLineText, OcrResultStore) {
    char out[kOcrTextSize];
    EXPECT_EQ(getOcrResult(out, sizeof out), 0);
    EXPECT_EQ(ocrResultCode(), kNoOcrResult);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(setOcrResult("<123<"), 1);
    EXPECT_EQ(getOcrResult(out, sizeof out), 1);
    EXPECT_STREQ(out, "<123<");
    storeOcrResult(-5, "12?");
    EXPECT_EQ(getOcrResult(out, sizeof out), 0);
    EXPECT_STREQ(out, "12?");
    std::string longText(400, '7');
    storeOcrResult(0, longText.c_str());
    EXPECT_EQ(getOcrResult(out, sizeof out), 1);
    EXPECT_EQ(strlen(out), 255u);
}

// Readers never see a half-written text while a decoder stores its results.
TEST_F(CodeLineText, OcrResultIsWholeForConcurrentReaders) {
    // The texts differ in both letter and length, so a mix of two stores would equal neither. An
    // empty text is allowed because a reader may run before the first store.
    const std::string a(200, 'a'), b(100, 'b');
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i)
            storeOcrResult(i, (i & 1) ? a.c_str() : b.c_str());
    });
    for (int i = 0; i < 20000; ++i) {
        char out[kOcrTextSize];
        getOcrResult(out, sizeof out);
        std::string s(out);
        ASSERT_TRUE(s.empty() || s == a || s == b) << s.size();
    }
    // The writer loops until this flag is set, so joining first would never return.
    stop = true;
    writer.join();
}

} // namespace
