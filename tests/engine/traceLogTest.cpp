/*
 * Tests the trace log: line stamps, size limit and backup, choice of folder, fallback file, trace
 * bits and use from several threads. The fixture gives each test its own folder and replaces the
 * tick counter and the local time with values the test sets, so expected lines can be written out
 * exactly. A test then writes through the log functions and reads the file back as lines. The
 * helper tests at the end work without a log file, but two of those functions remember their last
 * input.
 */
#include "traceLog.h"
#include "settingsFile.h"
#include "tempDir.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// Atomic because the writer threads of the concurrency test read it through tick().
std::atomic<uint32_t> fakeTick{1000};
uint32_t tick() {
    return fakeTick;
}

struct tm fixedTime {};
void localTime(struct tm* out) {
    *out = fixedTime;
}

// Line ends are removed, and an empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

class TraceLog : public ::testing::Test {
  protected:
    // The reset comes first so that no state of an earlier test remains; the clocks and the path
    // are set after it. The limit of 1048576 bytes is high enough that only tests which lower it
    // should meet it.
    void SetUp() override {
        setenv("TMPDIR", dir.path().c_str(), 1);
        logResetForTest();
        logSetTestClock(tick);
        logSetTestLocalTime(localTime);
        log = dir.file("cq.log");
        ASSERT_EQ(cqLogFile(log.c_str(), 1 << 20), 1);
        RSet.TRACELEVEL = 0;
    }
    void TearDown() override {
        logSetTestClock(nullptr);
        logSetTestLocalTime(nullptr);
        logResetForTest();
        unsetenv("TMPDIR");
    }
    cqtest::TempDir dir;
    std::string log;
};

// The stamp is the time since the first line: seconds padded to 6 places, a point, milliseconds
// padded with blanks to 3, then 3 blanks. That makes 13 characters, so 61005 ms appears as 61 and
// 5.
TEST_F(TraceLog, RelativeLineFormat) {
    const struct {
        uint32_t elapsed;
        const char* expected;
    } cases[] = {
        {0, "     0.  0   first"},      {5, "     0.  5   five"},       {999, "     0.999   nines"},
        {61005, "    61.  5   minute"}, {1234567, "  1234.567   long"},
    };
    // The first case has elapsed time 0, so its line sets the starting point for the others.
    fakeTick = 50000;
    for (const auto& c : cases) {
        fakeTick = 50000 + c.elapsed;
        // Cuts the stamp off the expected line to get the message to write.
        logWrite(std::string(c.expected).substr(13).c_str());
    }
    auto got = lines(cqtest::readFile(log));
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], cases[i].expected);
}

TEST_F(TraceLog, ClockWrapsWithoutAJump) {
    fakeTick = 0xFFFFFFF0u;
    logWrite("before");
    // The 32-bit counter passes zero between the lines. Unsigned subtraction still gives the true
    // distance: 0x10 - 0xFFFFFFF0 is 0x20, or 32 ms.
    fakeTick = 0x10;
    logWrite("after");
    auto got = lines(cqtest::readFile(log));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], "     0. 32   after");
}

TEST_F(TraceLog, DatedLineFormat) {
    fixedTime = {};
    // In struct tm months count from 0 and years from 1900, so month 8 prints as 09 and year 108
    // as 08.
    fixedTime.tm_mday = 8, fixedTime.tm_mon = 8, fixedTime.tm_year = 108;
    fixedTime.tm_hour = 7, fixedTime.tm_min = 5, fixedTime.tm_sec = 3;
    logWriteDated("cqInit");
    fixedTime.tm_year = 99, fixedTime.tm_mday = 31, fixedTime.tm_mon = 11;
    fixedTime.tm_hour = 23, fixedTime.tm_min = 59, fixedTime.tm_sec = 59;
    logWriteDated("y2k");
    auto got = lines(cqtest::readFile(log));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "08-09-08 07:05:03   cqInit");
    EXPECT_EQ(got[1], "31-12-99 23:59:59   y2k");
}

TEST_F(TraceLog, LimitStopsBothKindsAndTheNextSetRotates) {
    ASSERT_EQ(cqLogFile(log.c_str(), 60), 1);
    logWrite("0123456789012345678901234567890123456789"); // 54 characters with the stamp and the line end
    logWrite("crosses the limit");                        // still written: 54 < 60
    logWrite("dropped");
    logWriteDated("dropped too");
    // A full log is no error for the caller: the line is dropped and the result is still 1.
    EXPECT_EQ(logWrite("still answers 1"), 1);
    std::string full = cqtest::readFile(log);
    EXPECT_EQ(lines(full).size(), 2u);
    EXPECT_EQ(full.find("dropped"), std::string::npos);

    // A backup is already present, so the rotation has to replace it and not merely rename to a
    // free name.
    cqtest::writeFile(log + ".bak", "older backup");
    ASSERT_EQ(cqLogFile(log.c_str(), 60), 1);
    EXPECT_EQ(cqtest::readFile(log + ".bak"), full) << "the full log replaced the older backup";
    // Setting the path moves the full file away but creates no new one; that happens with the next
    // line written.
    EXPECT_FALSE(cqtest::fileExists(log));
    logWrite("fresh");
    EXPECT_EQ(lines(cqtest::readFile(log)).size(), 1u);
}

TEST_F(TraceLog, ZeroLimitNeverWrites) {
    std::string other = dir.file("zero.log");
    ASSERT_EQ(cqLogFile(other.c_str(), 0), 1);
    logWrite("x");
    logWriteDated("y");
    EXPECT_FALSE(cqtest::fileExists(other));
}

TEST_F(TraceLog, RotateOnlyWhenFull) {
    logWrite("short");
    // The file is far below the limit of 1048576 bytes, so asking for a rotation does nothing.
    EXPECT_EQ(logRotate(), 0);
    ASSERT_EQ(cqLogFile(log.c_str(), 5), 1) << "a file already at the limit becomes its backup";
    EXPECT_TRUE(cqtest::fileExists(log + ".bak"));
    EXPECT_EQ(logRotate(), 0) << "no file, no rotation";
}

// getLogDir answers -1 while the log lies directly in the initial folder and 1 once it lies
// elsewhere. The code line file follows the log, and its name changes from codeline.txt to
// Codeline.txt, which are different files where case matters.
TEST_F(TraceLog, FoldersFollowTheLogPath) {
    std::string folder;
    logResetForTest();
    EXPECT_EQ(getLogDir(folder), -1) << "still the initial folder";
    EXPECT_EQ(getCodelinePath(), dir.path() + "/codeline.txt");
    EXPECT_EQ(getLogPath(), dir.path() + "/default.log");

    // Backslashes are turned into slashes. The folder sub is never created, so these paths come
    // from the text alone.
    ASSERT_EQ(cqLogFile((dir.path() + "\\sub\\x.log").c_str(), 100), 1);
    EXPECT_EQ(getLogDir(folder), 1);
    EXPECT_EQ(folder, dir.path() + "/sub/");
    EXPECT_EQ(getCodelinePath(), dir.path() + "/sub/Codeline.txt");

    ASSERT_EQ(cqLogFile("bare.log", 100), 1);
    EXPECT_EQ(getCodelinePath(), "Codeline.txt") << "beside a log in the current folder";

    ASSERT_EQ(cqLogFile((dir.path() + "/in-temp.log").c_str(), 100), 1);
    EXPECT_EQ(getLogDir(folder), -1) << "a log directly in the initial folder";
}

// A null, overlong or empty path is refused with -1, and logging goes on in the file set before.
TEST_F(TraceLog, BadPathsChangeNothing) {
    EXPECT_EQ(cqLogFile(nullptr, 100), -1);
    EXPECT_EQ(cqLogFile(std::string(5000, 'a').c_str(), 100), -1);
    EXPECT_EQ(cqLogFile("", 100), -1);
    EXPECT_EQ(getLogPath(), log);
}

TEST_F(TraceLog, UnopenableFileFallsBackThenFails) {
    // Setting the path succeeds although the folder is missing, because the file is opened only
    // when a line is written. The line then goes to default.log in the TMPDIR folder.
    ASSERT_EQ(cqLogFile((dir.path() + "/missing/x.log").c_str(), 1000), 1);
    EXPECT_EQ(logWrite("to the fallback"), 1);
    EXPECT_NE(cqtest::readFile(dir.file("default.log")).find("to the fallback"), std::string::npos);
    ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
    cqtest::writeFile(dir.file("probe"), "x");
    // The folder was just made read-only. If the probe exists all the same, the process ignores
    // file modes, as root does, and the failure cannot be provoked this way.
    bool rootIgnoresModes = cqtest::fileExists(dir.file("probe"));
    ::unlink(dir.file("default.log").c_str());
    if (!rootIgnoresModes) {
        EXPECT_EQ(logWrite("lost"), -1);
    }
    // Gives write permission back so that the temporary folder can be cleaned up.
    chmod(dir.path().c_str(), 0700);
}

TEST_F(TraceLog, EnableFlag) {
    // Only 1 switches logging on; 2 must act like 0, so the flag is not simply tested for being
    // nonzero.
    for (int flag : {0, 2}) {
        logEnable(flag);
        logWrite("off");
        logWriteDated("off");
    }
    EXPECT_FALSE(cqtest::fileExists(log));
    logEnable(1);
    logWrite("on");
    EXPECT_TRUE(cqtest::fileExists(log));
}

// A line is written if its mask shares a bit with TRACELEVEL. With level 0x2, mask 0x2 passes and
// 0x5 does not, since 0x5 & 0x2 is 0.
TEST_F(TraceLog, TraceBitsAreTestedBeforeWriting) {
    logTrace(0x2, "I\tnot written");
    RSet.TRACELEVEL = 0x2;
    logTrace(0x2, "I\t%s %d", "flow", 7);
    logTrace(0x5, "I\tdecoder");
    auto got = lines(cqtest::readFile(log));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].substr(13), "I\tflow 7");
}

// Formatted lines are cut to a bounded length, while logWrite passes its text on whole: 13
// characters of stamp and 5000 of text.
TEST_F(TraceLog, LongTextsAreCutNotOverrun) {
    std::string huge(5000, 'x');
    logPrintf("clBuf2 (%d) %s", 5000, huge.c_str());
    logWrite(huge.c_str()); // a plain line takes any length
    auto got = lines(cqtest::readFile(log));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_LT(got[0].size(), 1100u);
    EXPECT_EQ(got[1].size(), 13u + 5000u);
}

TEST_F(TraceLog, ConcurrentWritersKeepLinesWhole) {
    // 16000 lines of about 30 characters make roughly half a megabyte, below the fixture's limit.
    // Larger numbers here could reach the limit, and dropped lines would then look like lost ones.
    constexpr int kThreads = 8, kLines = 2000;
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                if (i % 3 == 0)
                    logWriteDated(("dated " + std::to_string(t)).c_str());
                else
                    logPrintf("M\tthread %d line %d", t, i);
            }
        });
    for (auto& th : ts)
        th.join();
    auto got = lines(cqtest::readFile(log));
    EXPECT_EQ(got.size(), size_t(kThreads * kLines));
    // A line must match one of the two forms from start to end, so text from another thread mixed
    // into it fails the test.
    const std::regex rel(R"( {0,5}\d+\. {0,2}\d+   M\tthread \d line \d+)");
    const std::regex dated(R"(\d\d-\d\d-\d\d \d\d:\d\d:\d\d   dated \d)");
    for (const auto& l : got)
        ASSERT_TRUE(std::regex_match(l, rel) || std::regex_match(l, dated)) << l;
}

// The function remembers the last status. The same value again returns 0 and leaves only the
// heading, while a changed value returns 1 even if none of its bits has a name. The order of the
// calls below therefore matters.
TEST(TraceLogHelpers, StatusChangedText) {
    std::string text;
    EXPECT_EQ(statusChangedText(0x8002, text), 1);
    EXPECT_EQ(text, "STATUS CHANGED-> DOC_IN_TRACK CQ_ERROR");
    EXPECT_EQ(statusChangedText(0x8002, text), 0);
    EXPECT_EQ(text, "STATUS CHANGED->");
    EXPECT_EQ(statusChangedText(0x0100, text), 1);
    EXPECT_EQ(text, "STATUS CHANGED->") << "unnamed bits only";
    EXPECT_EQ(statusChangedText(0xFFFF, text), 1);
    EXPECT_EQ(text.size(), 206u);
    EXPECT_EQ(text.find(" POCKET0_WARNING"), text.size() - 16) << "the named order ends with pocket 0";
}

TEST(TraceLogHelpers, LastCharPosAndLimits) {
    // The result counts from 1, which leaves 0 free for not found. The last backslash has index 7
    // and gives 8, which is also the index where the file name starts.
    EXPECT_EQ(lastCharPos("D:\\logs\\x.log", '\\'), 8);
    EXPECT_EQ(lastCharPos("x.log", '\\'), 0);
    EXPECT_EQ(lastCharPos("", '\\'), 0);
    EXPECT_EQ(lastCharPos(nullptr, '\\'), 0);
    EXPECT_EQ(logLimitFromMegabytes(2), 2097152);
    // 2047 megabytes is the largest value that fits; 2048 would be 2^31, one more than a signed
    // 32-bit integer holds, so it is held at the maximum. Negative sizes become 0, a limit at
    // which nothing is written.
    EXPECT_EQ(logLimitFromMegabytes(2047), 2047 << 20);
    EXPECT_EQ(logLimitFromMegabytes(2048), 2147483647) << "no overflow";
    EXPECT_EQ(logLimitFromMegabytes(100000), 2147483647);
    EXPECT_EQ(logLimitFromMegabytes(-1), 0);
}

TEST(TraceLogHelpers, CachedTime) {
    fixedTime = {};
    fixedTime.tm_year = 108, fixedTime.tm_mon = 8, fixedTime.tm_mday = 8;
    fixedTime.tm_hour = 12, fixedTime.tm_min = 34, fixedTime.tm_sec = 56;
    logSetTestLocalTime(localTime);
    // An argument of 1 reads the clock again and stores the result; 0 answers from the stored
    // time. This call must come first, as the ones after it use what it stored. The month is given
    // from 1, so 8 becomes 9.
    EXPECT_EQ(timeMonth(1), 9);
    EXPECT_EQ(timeDay(0), 8);
    EXPECT_EQ(timeYear2(0), 8);
    EXPECT_EQ(timeHour(0), 12);
    EXPECT_EQ(timeMinute(0), 34);
    EXPECT_EQ(timeSecond(0), 56);
    fixedTime.tm_sec = 0;
    EXPECT_EQ(timeSecond(0), 56) << "no refresh";
    EXPECT_EQ(timeSecond(1), 0);
    logSetTestLocalTime(nullptr);
}

} // namespace
