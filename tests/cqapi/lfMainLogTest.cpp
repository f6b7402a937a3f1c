/*
 * Drives the main log through opening, writing and closing, and compares the resulting files with
 * the exact text or the data lines expected. A line passes a filter by level, or by mask when one
 * is set, and counts towards a size limit; the line that reaches the limit turns the file into a
 * ".bak" and starts a new one. The calls take no handle, so the open log and the trace mask are
 * shared by all tests and threads, and the fixture closes and clears them after each test.
 */
#include "cqlf.h"
#include "frontFixture.h"

#include <atomic>
#include <filesystem>
#include <regex>
#include <thread>
#include <unistd.h>

namespace {

using cqtest::readFile;
using cqtest::readLines;

const std::string kDate = R"(\d\d/\d\d/\d\d)";
const std::string kTime = R"(\d\d:\d\d:\d\d)";
// The banner starts with a line end of its own, which is why dataLines skips empty lines. The
// version is fixed, so this matches only logs opened with 1.02f.
const std::string kOpening =
    "\n\\*{17} Starting Session: Version: 1\\.02 " + kDate + "  " + kTime + " \\*{17}\n";
const std::string kClosing = "\\*{17}  Closing Session: " + kDate + "  " + kTime + " \\*{17}\n";
// Date and time, eight digits, the level, an empty field, the thread in hexadecimal and the text.
const std::regex kDataLine("^" + kDate + "-" + kTime + R"(,\d{8},-?\d+,,[0-9a-f]+,.*$)");

// The id is that of the calling thread, so it fits only lines which the test wrote itself.
std::string hexThreadId() {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lx", static_cast<unsigned long>(::gettid()));
    return buf;
}

// The data lines of a log file (banners left out).
std::vector<std::string> dataLines(const std::string& path) {
    std::vector<std::string> out;
    for (const std::string& line : readLines(path))
        if (!line.empty() && line[0] != '*') out.push_back(line);
    return out;
}

class MainLog : public ::testing::Test {
  protected:
    // Closing a closed log merely answers 0, so tests may close it themselves. The mask is cleared
    // here too, in case a failed assertion left a test early.
    void TearDown() override {
        LFClose();
        LFSetTraceMask(0);
    }
    cqtest::TempDir dir;
    std::string log = dir.file("main.log");
};

TEST_F(MainLog, LinesAndBannersHaveTheirExactForm) {
    ASSERT_EQ(LFOpen(log.c_str(), 3, 2000, 1.02f, 3), 1);
    ASSERT_EQ(LFWrite(3, "CC cqStop"), 1);
    ASSERT_EQ(LFClose(), 1);
    std::regex whole(kOpening + kDate + "-" + kTime + ",\\d{8},3,," + hexThreadId() + ",CC cqStop\n" +
                     kClosing);
    std::string text = readFile(log);
    EXPECT_TRUE(std::regex_match(text, whole)) << text;
}

TEST_F(MainLog, WithoutTheLineEndBitLinesRunOn) {
    ASSERT_EQ(LFOpen(log.c_str(), 0, 2000, 1.02f, 3), 1);
    LFWrite(3, "first");
    LFWrite(3, "second");
    LFClose();
    std::regex whole(kOpening + kDate + "-" + kTime + ",\\d{8},3,,[0-9a-f]+,first" + kDate + "-" + kTime +
                     ",\\d{8},3,,[0-9a-f]+,second" + kClosing);
    std::string text = readFile(log);
    EXPECT_TRUE(std::regex_match(text, whole)) << text;
}

TEST_F(MainLog, FiltersByLevelOrByMask) {
    const struct {
        unsigned mask;
        int level;
        int line;
        int written;
    } cases[] = {
        {0, 3, 1, 1},
        {0, 3, 3, 1},
        {0, 3, 4, 0},
        {0x4, 1, 3, 1},
        {0x4, 9, 2, 0},
        {0x4, 9, 4, 0},
        {0x1, 5, 33, 1},
        {0x80000000u, 1, 32, 1},
        {0x80000000u, 1, 0, 1},
        {0x40000000u, 1, -1, 1},
        {0x80000000u, 1, -1, 0},
    };
    for (const auto& c : cases) {
        // The log of the case before is still open; opening again closes it.
        ASSERT_EQ(LFOpen(log.c_str(), 1, 2000, 1.0f, c.level), 1);
        LFSetTraceMask(c.mask);
        EXPECT_EQ(LFWrite(c.line, "x"), c.written)
            << "mask " << c.mask << " level " << c.level << " line " << c.line;
        LFSetTraceMask(0);
    }
}

TEST_F(MainLog, LevelZeroOpensNothing) {
    EXPECT_EQ(LFOpen(log.c_str(), 1, 2000, 1.0f, 0), 0);
    EXPECT_EQ(LFWrite(1, "x"), 0);
    EXPECT_FALSE(cqtest::fileExists(log));
}

TEST_F(MainLog, RefusesNullTextsAndClosedLogs) {
    EXPECT_EQ(LFOpen(nullptr, 1, 2000, 1.0f, 3), -1);
    ASSERT_EQ(LFOpen(log.c_str(), 1, 2000, 1.0f, 3), 1);
    // A null text is refused without harm to the log: the close that follows still answers 1.
    EXPECT_EQ(LFWrite(3, nullptr), 0);
    EXPECT_EQ(LFClose(), 1);
    EXPECT_EQ(LFWrite(3, "after close"), 0);
    EXPECT_EQ(LFClose(), 0);
    EXPECT_EQ(dataLines(log).size(), 0u);
}

TEST_F(MainLog, AnUnopenableFileLeavesTheLogClosed) {
    // The open answers 1 although the folder does not exist; the failure shows only in the 0 of
    // the write and of the close.
    EXPECT_EQ(LFOpen(dir.file("no/such/folder/log").c_str(), 1, 2000, 1.0f, 3), 1);
    EXPECT_EQ(LFWrite(3, "dropped"), 0);
    EXPECT_EQ(LFClose(), 0);
}

TEST_F(MainLog, OpeningAgainClosesTheOpenLogFirst) {
    std::string other = dir.file("other.log");
    ASSERT_EQ(LFOpen(log.c_str(), 1, 2000, 1.02f, 3), 1);
    LFWrite(3, "to the first");
    ASSERT_EQ(LFOpen(other.c_str(), 1, 2000, 1.02f, 3), 1);
    LFWrite(3, "to the second");
    LFClose();
    std::string first = readFile(log);
    EXPECT_TRUE(std::regex_match(first, std::regex(kOpening + "[^\n]*to the first\n" + kClosing))) << first;
    auto second = dataLines(other);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0].find("to the second"), std::string::npos);
}

TEST_F(MainLog, ModeSizeAndVersion) {
    EXPECT_EQ(LFSetSetMaxSize(5000), 1);
    EXPECT_EQ(LFGetMaxSize(), 5000);
    // A negative limit is accepted and reads back as 0.
    EXPECT_EQ(LFSetSetMaxSize(-3), 1);
    EXPECT_EQ(LFGetMaxSize(), 0);
    EXPECT_EQ(LFSetMode(5), 1);
    EXPECT_EQ(LFGetMode(), 5);
    EXPECT_FLOAT_EQ(LFGetVersion(), 2.04f);
}

// The count of characters written reaches the limit on the line that rotates: the old file becomes
// ".bak" and ends with the closing banner, the new one starts with the opening banner.
TEST_F(MainLog, RotatesAtTheSizeLimit) {
    ASSERT_EQ(LFOpen(log.c_str(), 1, 1, 1.02f, 3), 1);
    std::string backup = log + ".bak";
    int lines = 0;
    // The cap of 1000 lines ends the loop when no rotation ever comes.
    while (!cqtest::fileExists(backup) && lines < 1000)
        ASSERT_EQ(LFWrite(3, ("line " + std::to_string(lines++)).c_str()), 1);
    ASSERT_TRUE(cqtest::fileExists(backup));
    std::string old = readFile(backup);
    EXPECT_TRUE(std::regex_search(old, std::regex(kClosing + "$")));
    size_t counted = 0, last = 0;
    for (const std::string& line : dataLines(backup)) {
        EXPECT_TRUE(std::regex_match(line, kDataLine)) << line;
        counted += line.size();
        last = line.size();
    }
    // The limit of 1 stands for 1024 characters. The total reaches it with the last line and stays
    // below it without that line, so the rotation came neither early nor late. Banners and line
    // ends are left out of the count.
    EXPECT_GE(counted, 1024u);
    EXPECT_LT(counted - last, 1024u);
    EXPECT_TRUE(std::regex_match(readFile(log), std::regex(kOpening)));
    LFWrite(3, "after the rotation");
    EXPECT_EQ(dataLines(log).size(), 1u);
}

TEST_F(MainLog, LongNamesRotateToo) {
    std::string folder = dir.file(std::string(120, 'd'));
    std::filesystem::create_directories(folder);
    std::string longLog = folder + "/" + std::string(100, 'n') + ".log";
    ASSERT_EQ(LFOpen(longLog.c_str(), 1, 1, 1.02f, 3), 1);
    // A line has a little over 90 characters, so 1024 is reached after 11 or 12 of them; 40 lines
    // rotate more than once and leave a few in the new file.
    for (int i = 0; i < 40; ++i)
        LFWrite(3, std::string(60, 'x').c_str());
    LFClose();
    EXPECT_FALSE(dataLines(longLog + ".bak").empty());
    EXPECT_FALSE(dataLines(longLog).empty());
}

TEST_F(MainLog, AnAppendedFileAtItsLimitRotatesOnTheFirstLine) {
    // The limit of 2 is 2048 characters, so the 2500 already in the file must count from the
    // opening on. The rotation follows the write, hence the opening banner and the first line
    // still land behind the old content.
    cqtest::writeFile(log, std::string(2500, 'x'));
    ASSERT_EQ(LFOpen(log.c_str(), 1, 2, 1.02f, 3), 1);
    LFWrite(3, "first");
    std::string old = readFile(log + ".bak");
    EXPECT_EQ(old.substr(0, 2500), std::string(2500, 'x'));
    EXPECT_TRUE(std::regex_match(old.substr(2500), std::regex(kOpening + "[^\n]*first\n" + kClosing)));
    EXPECT_TRUE(std::regex_match(readFile(log), std::regex(kOpening)));
}

// Writers on several threads, one closing and reopening the log now and then: every line that was
// written arrives whole (lines that find the log closed are dropped).
TEST_F(MainLog, ConcurrentWritersReopenAndRotation) {
    ASSERT_EQ(LFOpen(log.c_str(), 1, 64, 1.0f, 3), 1);
    constexpr int kThreads = 6, kLines = 400;
    std::atomic<int> written{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &written] {
            for (int i = 0; i < kLines; ++i)
                written += LFWrite(3, ("thread " + std::to_string(t) + " line " + std::to_string(i)).c_str());
        });
    threads.emplace_back([this] {
        for (int i = 0; i < 30; ++i) {
            LFClose();
            LFOpen(log.c_str(), 1, 64, 1.0f, 3);
        }
    });
    for (auto& th : threads)
        th.join();
    LFClose();
    EXPECT_GT(written.load(), 0);
    size_t seen = 0;
    for (const std::string& file : {log, log + ".bak"})
        for (const std::string& line : dataLines(file)) {
            EXPECT_TRUE(std::regex_match(line, kDataLine)) << line;
            ++seen;
        }
    EXPECT_GT(seen, 0u);
}

TEST_F(MainLog, ConcurrentWritersLoseNoLine) {
    // The limit lies far above what 2000 short lines need, so no rotation moves lines out of this
    // file.
    ASSERT_EQ(LFOpen(log.c_str(), 1, 100000, 1.0f, 3), 1);
    constexpr int kThreads = 8, kLines = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                LFWrite(3, ("t" + std::to_string(t) + " " + std::to_string(i)).c_str());
        });
    for (auto& th : threads)
        th.join();
    LFClose();
    // Holds the number expected next from each thread. Threads may interleave, but the lines of
    // one thread must count up from 0 without a gap, a repeat or a swap; the last loop catches
    // lines missing at the end.
    std::vector<int> next(kThreads, 0);
    std::regex tail(R"(,t(\d+) (\d+)$)");
    for (const std::string& line : dataLines(log)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(line, m, tail)) << line;
        int t = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), next[t]++);
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[t], kLines);
}

} // namespace
