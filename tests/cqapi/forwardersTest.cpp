/*
 * Compares what an application passes to the front library with what reaches the device library
 * and what is written to the log. Most calls are made on a bound fake library that records its
 * arguments and answers 1 unless setAnswers says otherwise. A traced call shows a CC line on
 * entry, lines for its parameters and an EC line with the result. Other tests cover calls before
 * cqInit, the translation of image selectors, stubs that stay inside the front library, and the
 * log file name kept for the binding.
 */
#include "frontExports.h"
#include "frontFixture.h"
#include "frontInit.h"

#include <cstring>
#include <functional>

namespace {

using cqtest::contains;
using cqtest::indexOf;
using Texts = std::vector<std::string>;

// Inquiry texts that decide which library is bound and how it is addressed. With the first two the
// calls are found in deviceCalls, with the third in otherCalls.
const char* const kBrivan = "FAKE BRIVAN SIM\n\rBRIVAN Revision HW: 01.00 - SW: 02.05";
const char* const kTorven = "FAKE TORVEN SIM\n\rTORVEN Revision HW: 01.00 - SW: 02.05";
const char* const kKesmar = "FAKE KESMAR SIM\n\rKM320 Revision HW: 01.00 - SW: 02.05";

void intCallback(int) {}

class Forwarders : public cqtest::FrontTest {
  protected:
    // The lines from the entry line of name on.
    Texts linesOf(const std::string& name) {
        // Leaves out whatever was logged before the entry line, and gives an empty list when the
        // entry was not traced.
        Texts all = logTexts(), out;
        int at = indexOf(all, "CC " + name);
        if (at >= 0) out.assign(all.begin() + at, all.end());
        return out;
    }
    // Calling back() on an empty list is undefined, so no calls at all reads as an empty text and
    // fails the comparison instead.
    std::string lastCall(const Texts& calls) { return calls.empty() ? "" : calls.back(); }
};

TEST_F(Forwarders, BeforeInitEveryForwarderAnswersItsUnboundResult) {
    // The text shows whether an unbound cqInquiry writes to the caller's buffer: it must answer 0
    // and leave the text as it is.
    char buffer[64] = "untouched";
    const struct {
        const char* name;
        std::function<bool()> answersUnbound;
    } cases[] = {
        {"cqStop", [] { return cqStop() == 0; }},
        {"cqInquiry", [&] { return cqInquiry(buffer) == 0 && std::strcmp(buffer, "untouched") == 0; }},
        {"cqGetErrorText",
         [] {
             const char* t = cqGetErrorText(1024);
             return t && *t == '\0';
         }},
        {"cqsGetImageAddress", [] { return cqsGetImageAddress(0) == nullptr; }},
        {"Lmalloc", [] { return Lmalloc(10) == nullptr; }},
        {"Lrealloc", [] { return Lrealloc(nullptr, 10) == nullptr; }},
        {"cqOpenDisplay", [] { return cqOpenDisplay(1, 2, 3, 4, 5) == nullptr; }},
        {"cqsImageSetup", [] { return cqsImageSetup(2, 200, 5, 0) == 0; }},
        {"cqOnError", [] { return cqOnError(intCallback) == 1; }},
        {"cqOnWarning", [] { return cqOnWarning(nullptr) == 0; }},
        {"cqLogFile", [] { return cqLogFile("/tmp/dev.log", 1) == 0; }},
        {"cqExit",
         [] {
             cqExit(3);
             return true;
         }},
    };
    // The records are emptied for each case, so the comparison covers the whole log of one call.
    // Unbound, a forwarder writes its entry line and stops there, with neither parameters nor a
    // result.
    for (const auto& c : cases) {
        clearRecords();
        EXPECT_TRUE(c.answersUnbound()) << c.name;
        EXPECT_EQ(logTexts(), Texts{std::string("CC ") + c.name}) << c.name;
    }
    EXPECT_EQ(cqIsWindow(nullptr), 0);
    // A null name is refused with -1 even before cqInit, while the named call in the table answers
    // 0.
    EXPECT_EQ(cqLogFile(nullptr, 1), -1);
    EXPECT_TRUE(deviceCalls().empty());
}

TEST_F(Forwarders, ArgumentsPassUnchangedAndParametersAreTracedAfterTheCall) {
    bindWithInquiry(kBrivan);
    // Only these two names get an answer of their own. The other integer calls in the table get
    // the fake library's default of 1, so 42 and 77 prove that the result comes from the library.
    setAnswers("cqWaitDocumentDone=42,cqOpenDisplayExt=77");
    const struct {
        std::function<long long()> call;
        long long result;
        const char* deviceCall;
        Texts lines;
    } cases[] = {
        {[] { return cqWaitDocumentDone(7, 300); },
         42,
         "cqWaitDocumentDone 7 300",
         {"CC cqWaitDocumentDone", "RC i1 7", "RC i2 300", "EC cqWaitDocumentDone 42"}},
        {[] { return cqsInkjetStringExt("ABC", 3); },
         1,
         "cqsInkjetStringExt \"ABC\" 3",
         {"CC cqsInkjetStringExt", "PC ch ABC", "PC style 3", "EC cqsInkjetStringExt 1"}},
        {[] { return intptr_t(cqOpenDisplayExt(1, 2, 3, 4, 5, "title", 7)); },
         77,
         "cqOpenDisplayExt 1 2 3 4 5 \"title\" 7",
         {"CC cqOpenDisplayExt", "RC i1 1", "RC i2 2", "RC i3 3", "RC i4 4", "RC c1 title", "RC i5 5",
          "RC i6 7", "EC cqOpenDisplayExt 77"}},
        {[] { return cqsConfig(reinterpret_cast<void*>(16), "/f.ini"); },
         1,
         "cqsConfig 0x10 \"/f.ini\"",
         {"CC cqsConfig", "RC himg 16", "RC dfile /f.ini", "EC cqsConfig 1"}},
        {[] { return cqSortAndTreat(24); },
         1,
         "cqSortAndTreat 24",
         {"CC cqSortAndTreat", "EC cqSortAndTreat 1"}},
        {[] { return cqSetGetLineMode(); },
         1,
         "cqSetGetLineMode",
         {"CC cqSetGetLineMode", "CC cqGetLineMode", "EC cqSetGetLineMode 1"}},
        {[] { return cqOCRSetup(1, 2, 3, 7); },
         1,
         "cqOCRSetup 1 2 3 3",
         {"CC cqOCRSetup", "RC p 1", "RC p1 2", "RC p2 3", "RC p3 7", "EC cqOCRSetup 1"}},
        {[] { return Lfree(nullptr); }, 1, "Lfree null", {"CC Lfree", "EC Lfree "}},
        {[] {
             // cqExit returns nothing, so the lambda supplies a 0 to fit the table and the EC line
             // ends after the name. The fake library's cqExit returns, which lets the test go on.
             cqExit(3);
             return 0;
         },
         0,
         "cqExit 3",
         {"CC cqExit", "RC iex 3", "EC cqExit "}},
        {[] { return cqGetLineMode(1); },
         1,
         "cqGetLineMode 1",
         {"CC cqGetLineMode", "EC gline 1", "EC cqGetLineMode 1"}},
    };
    // Each case checks three things: the result, the last call recorded by the library and the
    // exact log in order. In the log the parameters stand between the entry and the result.
    for (const auto& c : cases) {
        clearRecords();
        EXPECT_EQ(c.call(), c.result) << c.deviceCall;
        EXPECT_EQ(lastCall(deviceCalls()), c.deviceCall);
        EXPECT_EQ(logTexts(), c.lines) << c.deviceCall;
    }
}

TEST_F(Forwarders, ABufferShowsWhatTheLibraryFilledIn) {
    bindWithInquiry(kBrivan);
    // The fake library writes at most 200 bytes including the end, so 256 are enough. The buffer
    // starts empty, which means that the text in the RC ebuf line can only have been read after
    // the library's call.
    char text[256] = "";
    EXPECT_EQ(cqInquiry(text), 1);
    EXPECT_STREQ(text, kBrivan);
    EXPECT_EQ(linesOf("cqInquiry"),
              (Texts{"CC cqInquiry", std::string("RC ebuf ") + kBrivan, "EC cqInquiry 1"}));
}

// A text parameter of 512 characters or more is traced as "NULL".
TEST_F(Forwarders, OverlongTextsAreTracedAsNull) {
    bindWithInquiry(kBrivan);
    // The two sides of the limit: 511 characters are traced in full and 512 become NULL. A null
    // pointer is traced as an empty value, so the two cases can be told apart in the log.
    std::string fits(511, 'a'), tooLong(512, 'b');
    cqsInkjetString(fits.c_str());
    cqsInkjetString(tooLong.c_str());
    cqsInkjetString(nullptr);
    auto lines = logTexts();
    EXPECT_TRUE(contains(lines, "PC ch " + fits));
    EXPECT_TRUE(contains(lines, "PC ch NULL"));
    EXPECT_TRUE(contains(lines, "PC ch "));
    // The limit concerns the trace alone, since the library still receives all 512 characters.
    EXPECT_TRUE(contains(deviceCalls(), "cqsInkjetString \"" + tooLong + "\""));
}

// cqCopyCodeLine adds no end to a code line that fills the buffer: only what its result counts is traced.
TEST_F(Forwarders, ACopiedCodeLineIsTracedByItsLength) {
    bindWithInquiry(kBrivan);
    setAnswers("cqCopyCodeLine=3");
    // The fake library does not write to this buffer, so its eight letters stay. With an answer of
    // 3 only ABC may be traced, and DEFGH would show that the trace ran on to the end of the text.
    char line[16] = "ABCDEFGH";
    EXPECT_EQ(cqCopyCodeLine(line), 3);
    EXPECT_EQ(logTexts(), (Texts{"CC cqCopyCodeLine", "RC cline ABC", "EC cqCopyCodeLine 3"}));
}

TEST_F(Forwarders, AnImageAddressIsTracedAsAnAddress) {
    bindWithInquiry(kBrivan);
    // The answer is read as hexadecimal because of its prefix. The address is only compared and
    // printed, never followed, so it need not point to anything.
    setAnswers("cqsGetImageAddress=0x1234");
    EXPECT_EQ(cqsGetImageAddress(2), reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(logTexts(), (Texts{"CC cqsGetImageAddress", "RC gimg 2", "EC cqsGetImageAddress 0x1234"}));
}

TEST_F(Forwarders, ImageSettersAnswerZeroWhateverTheLibraryAnswers) {
    bindWithInquiry(kBrivan);
    // Negative answers, to show that a refusal by the library appears neither in the result nor in
    // the EC line: both are 0.
    setAnswers("cqsImageSetup=-18,cqsImageWindowMM=-19");
    EXPECT_EQ(cqsImageSetup(1, 200, 5, 0), 0);
    EXPECT_EQ(cqsImageWindowMM(1, 200, 5, 10, 20, 30, 40), 0);
    auto lines = logTexts();
    EXPECT_TRUE(contains(lines, "EC cqsImageSetup 0"));
    EXPECT_TRUE(contains(lines, "PC offy 20"));
    EXPECT_TRUE(contains(lines, "EC cqsImageWindowMM 0"));
}

// The application's image selector as each kind of bound library reads it.
TEST_F(Forwarders, CameraTranslationByState) {
    using Setter = std::function<void(int)>;
    // The lambdas give the setters one shape, with the selector as the only variable, so that one
    // loop can drive them all. The order must match the rows of the expected table.
    const struct {
        const char* name;
        Setter set;
    } setters[] = {
        {"cqsImageSetup", [](int c) { cqsImageSetup(c, 200, 5, 0); }},
        {"cqsQuality", [](int c) { cqsQuality(c, 80); }},
        {"cqsImageNameFormat", [](int c) { cqsImageNameFormat(c, "f%04d"); }},
        {"cqsImageDirectory", [](int c) { cqsImageDirectory(c, "/images"); }},
        {"cqsBinarizationSetup", [](int c) { cqsBinarizationSetup(c, 1, 2); }},
    };
    // Four single selectors, all four together, and a mixed value. In the first two states 4
    // becomes 0x220, while the third leaves it at 4. In the second state 2 becomes 0x602 for the
    // first three setters but 0x210 for the other two. The value 15 changes to 255 for
    // cqsImageDirectory alone, and 3 passes unchanged everywhere.
    const int inputs[] = {1, 2, 4, 8, 15, 3};
    // Expected value per setter and input, for the states 1, 2 and 3.
    const int expected[3][5][6] = {
        {{0x202, 0x210, 0x220, 0x240, 15, 3},
         {0x202, 0x210, 0x220, 0x240, 15, 3},
         {0x202, 0x210, 0x220, 0x240, 15, 3},
         {0x202, 0x210, 0x220, 0x240, 255, 3},
         {0x202, 0x210, 0x220, 0x240, 15, 3}},
        {{0x202, 0x602, 0x220, 0x240, 15, 3},
         {0x202, 0x602, 0x220, 0x240, 15, 3},
         {0x202, 0x602, 0x220, 0x240, 15, 3},
         {0x202, 0x210, 0x220, 0x240, 255, 3},
         {0x202, 0x210, 0x220, 0x240, 15, 3}},
        {{1, 2, 4, 8, 15, 3},
         {1, 2, 4, 8, 15, 3},
         {1, 2, 4, 8, 15, 3},
         {1, 2, 4, 8, 255, 3},
         {1, 2, 4, 8, 15, 3}},
    };
    // The order gives the first index of the expected table, so the second text belongs to state
    // 2.
    const char* inquiries[3] = {kTorven, kBrivan, kKesmar};
    for (int state = 0; state < 3; ++state) {
        // The reset drops the library bound in the previous round, so that the next inquiry text
        // decides afresh.
        cqapi::frontReset();
        bindWithInquiry(inquiries[state]);
        for (int s = 0; s < 5; ++s)
            for (int i = 0; i < 6; ++i) {
                setters[s].set(inputs[i]);
                // The library bound in the third state keeps its own record of calls.
                Texts calls = state == 2 ? otherCalls() : deviceCalls();
                std::string call = lastCall(calls);
                // The record holds decimal numbers, so 0x602 is looked for as "cqsImageSetup
                // 1538". Only the beginning is compared, because the setter's other arguments
                // follow.
                std::string prefix =
                    std::string(setters[s].name) + " " + std::to_string(expected[state][s][i]);
                EXPECT_EQ(call.rfind(prefix, 0), 0u)
                    << "state " << state + 1 << " input " << inputs[i] << ": " << call;
            }
    }
}

TEST_F(Forwarders, StartSendsTheOperationFirst) {
    const struct {
        const char* inquiry;
        bool other;
        const char* operation;
    } cases[] = {{kTorven, false, "cqOperation 1"},
                 {kBrivan, false, "cqOperation 1"},
                 {kKesmar, true, "cqOperation 0"}};
    for (const auto& c : cases) {
        // Each inquiry needs a fresh binding, and the value sent with cqOperation depends on it: 1
        // for the first two and 0 for the third.
        cqapi::frontReset();
        bindWithInquiry(c.inquiry);
        EXPECT_EQ(cqStart(), 1);
        // The whole list is compared, so the operation must come before the start and nothing else
        // may be sent.
        EXPECT_EQ(c.other ? otherCalls() : deviceCalls(), (Texts{c.operation, "cqStart"}));
        // The application did not call cqOperation itself, and the log does not show it.
        EXPECT_EQ(logTexts(), (Texts{"CC cqStart", "EC cqStart 1"}));
    }
}

TEST_F(Forwarders, StubsNeverReachTheLibrary) {
    // A library is bound first, so that an empty record of calls means the stubs held them back
    // and not that there was nothing to call.
    bindWithInquiry(kBrivan);
    const std::function<long long()> stubs[] = {
        [] { return cqIsCodelineBadge(); },
        [] { return cqModifyDocParams("x", 1); },
        [] { return cqsOnlineWindow(nullptr); },
        [] { return cqsFrontInkjetString("x"); },
        [] { return intptr_t(cqSetApplicationInstance(reinterpret_cast<void*>(5))); },
        [] { return cqsImageWindow(1, 2, 3, 4, 5, 6, 7); },
        [] { return cqManuFunc(4); },
        [] { return cqReadData(1, 2, 3, nullptr); },
        [] { return scsiReceive(nullptr, 1); },
        [] { return scsiSend(nullptr, 1); },
        [] { return readFFW("f", nullptr, nullptr); },
        [] { return progMAIN2("f", 1); },
        [] { return progBOOT2("f", 1); },
        [] { return progFPGA2("f", 1); },
        [] { return progBOOTC2("f", 1); },
        [] { return progFPGAC2("f", 1); },
        [] { return progMAIN("f"); },
        [] { return progBOOT("f"); },
        [] { return progFPGA("f"); },
        [] { return LineAveragesFromFile("f", 1, 2, 3, 4, nullptr, nullptr); },
        [] { return cqHoldCountDown(1); },
        [] { return cqGrayScale(1); },
        [] { return cqPerformances(1, 2); },
        [] { return cqOnDiagWarning(nullptr); },
        [] { return cqCameraCalibrate(); },
        [] { return cqInitKEL("f"); },
        [] { return cqSetupKEL(); },
        [] { return cqGetResultsKEL(nullptr); },
        [] { return cqFreeResultsKEL(nullptr); },
        [] { return cqRecoFileKEL(1, "f"); },
        [] { return cqInitForTest(1); },
        [] { return cqsImageSetup2(1, 2, 3, 4, 5, 6, 7, 8); },
    };
    for (const auto& s : stubs)
        EXPECT_EQ(s(), 0);
    EXPECT_TRUE(deviceCalls().empty());
    auto lines = logTexts();
    // One stub stands for the traced ones: the entry, the parameter and the result 0 follow one
    // another directly. Two other stubs are checked below for writing no line at all.
    EXPECT_GE(indexOf(lines, "CC cqManuFunc"), 0);
    EXPECT_EQ(lines[indexOf(lines, "CC cqManuFunc") + 1], "RC p1 4");
    EXPECT_EQ(lines[indexOf(lines, "CC cqManuFunc") + 2], "EC cqManuFunc 0");
    EXPECT_FALSE(contains(lines, "CC cqPerformances"));
    EXPECT_FALSE(contains(lines, "CC cqOnDiagWarning"));
    clearRecords();
    // The answer is an empty text, not null, so a caller can print it. This stub traces its
    // parameter but no result.
    EXPECT_STREQ(getErrorTextFFW(-101), "");
    EXPECT_EQ(logTexts(), (Texts{"CC getErrorTextFFW", "RC e1 -101"}));
}

TEST_F(Forwarders, SilentForwardersWriteNoLine) {
    bindWithInquiry(kBrivan);
    // The two numbers show that the library's answers come through. cqGetDisplayedImage needs no
    // entry here, because the fake library answers its text calls with their own name.
    setAnswers("cqPocketCount=5,cqGetActiveWindow=9");
    EXPECT_EQ(cqPocketCount(1), 5);
    EXPECT_EQ(cqGetActiveWindow(), reinterpret_cast<void*>(9));
    EXPECT_STREQ(cqGetDisplayedImage(), "cqGetDisplayedImage");
    EXPECT_TRUE(logTexts().empty());
    // The library still got all three calls, so only the trace is silent.
    EXPECT_EQ(deviceCalls(), (Texts{"cqPocketCount 1", "cqGetActiveWindow", "cqGetDisplayedImage"}));
}

TEST_F(Forwarders, TheLogFileNameGivenBeforeInitReachesTheLibrary) {
    // Before cqInit the name and the number are only kept, and a second call replaces both. The
    // null name is refused and must not disturb what was kept, so dev.log with 5000 is what the
    // library receives.
    EXPECT_EQ(cqLogFile("/logs/first.log", 10), 0);
    EXPECT_EQ(cqLogFile("/logs/dev.log", 5000), 0);
    EXPECT_EQ(cqLogFile(nullptr, 7), -1);
    ASSERT_EQ(cqInit(0), 1);
    auto calls = deviceCalls();
    EXPECT_TRUE(contains(calls, "cqLogFile \"/logs/dev.log\" 5000"));
    EXPECT_FALSE(contains(calls, "cqLogFile \"/logs/first.log\" 10"));
    auto lines = logTexts();
    // The kept name is traced once on its own and then again, with its number, as the parameters
    // of the call made during cqInit.
    int at = indexOf(lines, "RC tempc1 /logs/dev.log");
    ASSERT_GE(at, 0);
    EXPECT_EQ(lines[at + 1], "RC c1 /logs/dev.log");
    EXPECT_EQ(lines[at + 2], "RC p1 5000");
}

// Without a name from the application the library keeps the log its own settings chose.
TEST_F(Forwarders, NoLogFileNameLeavesTheLibrarysLogAlone) {
    ASSERT_EQ(cqInit(0), 1);
    for (const std::string& call : deviceCalls())
        EXPECT_NE(call.rfind("cqLogFile", 0), 0u) << call;
}

} // namespace
