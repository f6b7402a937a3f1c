/*
 * Checks the small translations between the engine and its user: error codes to texts, scanner
 * status to error codes, pocket status to a pocket choice, and application log lines and beep
 * sequences to their output. Most tests run a table of inputs against exact results. Several
 * depend on global state, such as the device capabilities, the scan timer, the log level or the
 * beep hook, which a test replaces and then puts back.
 */
#include "deviceInfo.h"
#include "errorTexts.h"
#include "tempDir.h"
#include "traceLog.h"

#include "plat/msgbox.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ErrorTexts, Table) {
    // Bit 0x2000 marks a USB error and the remaining bits are its number: 8193 gives 1, and 0x2000
    // | 0x400 gives 1024 and not the paper-jam text. A code without an entry, 0 included, gets a
    // text that carries its number.
    const struct {
        uint32_t code;
        const char* text;
    } cases[] = {
        {1, "... No more Checks"},
        {2, "*** Feeder Jam  ****"},
        {4, "Warning - Pocket 0 almost full"},
        {8, "Warning - Pocket 1 almost full"},
        {16, "*** Watchdog: Track Status Timeout ***"},
        {32, "*** Sorter Pocket 0 full ***"},
        {64, "*** Sorter Pocket 1 full ***"},
        {256, "--- Codeline Error ---"},
        {1024, "*** Paper Jam  ****"},
        {2048, "*** File Write Error ***"},
        {4096, "*** Image Tracking Error ***"},
        {8192, "USB Error 0"},
        {8193, "USB Error 1"},
        {0x2000 | 0x400, "USB Error 1024"},
        {16384, "API Assertion Failure"},
        {32768, "*** Error 32768 (no text found) ***"},
        {0x20000, "Allocation Failure"},
        {0x40000, "G4 Encoder failed"},
        {0x80000, "Tracking Problem - Rescan last Document!"},
        {0x100000, "Document Treatment Info too late"},
        {0x200000, "Document too long for this Operating Mode"},
        {0x400000, "Unable to select OCR Read Head"},
        {0x800000, "Selected Optional Device is unavailable"},
        {0x1000000, "Timeout while waiting for Image Processing Complete"},
        {0x2000000, "Image Scanning Error"},
        {512, "*** Error 512 (no text found) ***"},
        {0, "*** Error 0 (no text found) ***"},
    };
    deviceInfo().capabilities = 0;
    for (const auto& c : cases) EXPECT_STREQ(cqGetErrorText(c.code), c.text) << c.code;
    // Code 4096 is the one whose text is tested against the device: with the OCR camera it reports
    // double documents instead of a tracking error.
    deviceInfo().capabilities = kCapabilityOcrCamera;
    EXPECT_STREQ(cqGetErrorText(4096), "*** Double Documents ***");
    deviceInfo().capabilities = 0;
    EXPECT_EQ(cqFormatLastError(5), nullptr);
}

TEST(ErrorTexts, EachThreadHasItsOwnText) {
    // Keeps the pointer, not a copy, so the check below fails if the other thread's call writes to
    // the same buffer.
    const char* mine = cqGetErrorText(1024);
    std::thread([] { cqGetErrorText(2048); }).join();
    EXPECT_STREQ(mine, "*** Paper Jam  ****");
}

uint32_t elapsedMs = 0;
// Stands in for the scan timer, so the table can test exact limits without waiting.
uint32_t fakeElapsed() { return elapsedMs; }

TEST(StatusToErrorCode, Table) {
    setScanTimerForTest(fakeElapsed);
    // For 0x8000 the time decides: up to 1999 ms it is a paper jam (1024), from 2000 to 4500 ms a
    // tracking problem (0x80000), and from 4501 ms a feeder jam (2). Status bit 0x2 makes it a
    // paper jam even at 9000 ms. Where two bits are set, the rows fix which wins: 0x40 over
    // 0x8000, and 0x4000 over 0x2000.
    const struct {
        uint16_t stat, subst;
        uint32_t elapsed, code;
    } cases[] = {
        {0, 0x40 | 0x8000, 0, 0x2000000}, {0, 0x80, 0, 0x200000},     {0, 0x10, 0, 0x400000},
        {0, 0x08, 0, 0x800000},           {0x2, 0x8000, 9000, 1024},  {0, 0x8000, 1000, 1024},
        {0, 0x8000, 1999, 1024},          {0, 0x8000, 2000, 0x80000}, {0, 0x8000, 2500, 0x80000},
        {0, 0x8000, 4500, 0x80000},       {0, 0x8000, 4501, 2},       {0, 0x8000, 5000, 2},
        {0, 0x4000 | 0x2000, 0, 4096},    {0, 0x2000, 0, 32},         {0, 0x1000, 0, 64},
        {0, 0x400, 0, 256},               {0x1, 0, 0, 16384},
    };
    for (const auto& c : cases) {
        elapsedMs = c.elapsed;
        EXPECT_EQ(statusToErrorCode(c.stat, c.subst), c.code) << std::hex << c.subst << " at " << std::dec << c.elapsed;
    }
    // Takes the fake timer out again, since it is set for the whole process.
    setScanTimerForTest(nullptr);
}

TEST(PocketChoice, Table) {
    // Status 0x1000 concerns pocket 1 and 0x2000 pocket 0; a status for the other pocket leaves
    // the choice alone. Mode 2 adds a full mark, so pocket 1 becomes 1 | 0x1000040. Mode 1 adds a
    // warning, 0x20000 or 0x10000, unless the choice already carries that status bit. Mode 3
    // changes nothing.
    const struct {
        uint16_t s;
        uint32_t p;
        int mode;
        uint32_t result;
    } cases[] = {
        {0x1000, 1, 2, 1 | 0x1000040},
        {0x2000, 1, 2, 1},
        {0x2000, 0, 2, 0x1000020},
        {0x1000, 0, 2, 0},
        {0x1000, 1 | 0x1000040, 2, 1 | 0x1000040}, // a repeated check keeps the full mark
        {0x1000, 1, 1, 1 | 0x20000},
        {0x1000, 1 | 0x1000, 1, 1 | 0x1000},       // warning already given
        {0x2000, 1, 1, 1},
        {0x2000, 0, 1, 0x10000},
        {0x2000, 0x2000, 1, 0x2000},
        {0, 0, 1, 0},
        {0x3000, 0, 3, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pocketChoice(c.s, c.p, c.mode), c.result) << std::hex << c.s << " " << c.p << " " << c.mode;
}

TEST(AppLog, LevelAndDatedLine) {
    cqtest::TempDir dir;
    setenv("TMPDIR", dir.path().c_str(), 1);
    logResetForTest();
    cqLogFile(dir.file("cq.log").c_str(), 1 << 20);
    EXPECT_EQ(cqLog(nullptr), -1);
    EXPECT_EQ(cqLogLevel(-1), 1);
    EXPECT_EQ(cqLog("application line"), 1);
    // The level returned is the one before the call: setting 0 still answers 1, and only the next
    // query shows 0. An argument of -1 asks without changing it.
    EXPECT_EQ(cqLogLevel(0), 1);
    EXPECT_EQ(cqLogLevel(-1), 0);
    EXPECT_EQ(cqLog("not written"), 0);
    // The level is global, so logging is switched on again for later tests.
    cqLogLevel(1);
    std::string log = dir.read("cq.log");
    EXPECT_NE(log.find("   application line"), std::string::npos);
    EXPECT_EQ(log.find("not written"), std::string::npos);
    // Index 2 is the separator after a two-digit first field of the date.
    EXPECT_EQ(log[2], '-') << "a dated line";
    logResetForTest();
    unsetenv("TMPDIR");
}

std::vector<std::pair<unsigned, unsigned>> beeps;

TEST(Beeps, Sequences) {
    plat::setBeepHook([](unsigned f, unsigned ms) { beeps.emplace_back(f, ms); });
    // The argument is not a repeat count: 99 still gives just three tones.
    cqErrorBeep(99);
    EXPECT_EQ(beeps, (std::vector<std::pair<unsigned, unsigned>>{{750, 50}, {850, 50}, {750, 50}}));
    beeps.clear();
    cqReminderBeep(0);
    EXPECT_TRUE(beeps.empty());
    // Here the argument does count: each repeat is a pair of tones, so 2 gives four and 0 none.
    cqReminderBeep(2);
    EXPECT_EQ(beeps, (std::vector<std::pair<unsigned, unsigned>>{{850, 200}, {500, 300}, {850, 200}, {500, 300}}));
    plat::setBeepHook(nullptr);
}

} // namespace
