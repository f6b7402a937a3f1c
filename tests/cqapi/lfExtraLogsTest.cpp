/*
 * Exercises the logs that are addressed by handle, from LFOpenEx through LFWriteEx to LFCloseEx,
 * by their return values and by what reaches the file. Each test writes into its own temporary
 * folder and reads the data lines back with extraLines. The number of open logs is limited across
 * tests in one process, so each test closes the handles it got.
 */
#include "cqlf.h"
#include "frontFixture.h"

#include <regex>
#include <sys/stat.h>

namespace {

using cqtest::readFile;
using cqtest::readLines;

// The text follows the level directly: a line ending in ",2,hello" gives 2 and "hello". A thread
// field would end up inside the text and fail the comparison.
const std::regex kExtraLine(R"(^\d\d/\d\d/\d\d-\d\d:\d\d:\d\d,\d{8},(\d+),(.*)$)");

// (level, text) of each data line.
std::vector<std::pair<int, std::string>> extraLines(const std::string& path) {
    std::vector<std::pair<int, std::string>> out;
    for (const std::string& line : readLines(path)) {
        std::smatch m;
        if (std::regex_match(line, m, kExtraLine)) out.emplace_back(std::stoi(m[1]), m[2]);
    }
    return out;
}

class ExtraLogs : public ::testing::Test {
  protected:
    cqtest::TempDir dir;
};

TEST_F(ExtraLogs, WriteWithoutThreadIdAndCloseWithBanner) {
    std::string name = dir.file("extra.log");
    intptr_t h = LFOpenEx(name.c_str(), 0, 100, 2.0f, 5);
    ASSERT_NE(h, 0);
    EXPECT_EQ(LFWriteEx(h, 2, "hello"), 1);
    // Level 6 lies above the 5 given at opening, so nothing is written and the answer is 0.
    EXPECT_EQ(LFWriteEx(h, 6, "above the level"), 0);
    EXPECT_EQ(LFWriteEx(h, 2, nullptr), 0);
    EXPECT_EQ(LFCloseEx(h), 1);
    auto lines = extraLines(name);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::make_pair(2, std::string("hello")));
    std::string text = readFile(name);
    EXPECT_NE(text.find("Starting Session: Version: 2.00"), std::string::npos);
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(\*{17}  Closing Session: [^\n]*\*{17}\n$)")));
}

TEST_F(ExtraLogs, ClosedAndForeignHandlesAreRefused) {
    intptr_t first = LFOpenEx(dir.file("a.log").c_str(), 0, 100, 1.0f, 5);
    ASSERT_NE(first, 0);
    ASSERT_EQ(LFCloseEx(first), 1);
    intptr_t second = LFOpenEx(dir.file("b.log").c_str(), 0, 100, 1.0f, 5);
    ASSERT_NE(second, 0);
    // A closed handle's value must not come back for the next log, or the stale write below would
    // land in b.log.
    EXPECT_NE(second, first);
    EXPECT_EQ(LFWriteEx(first, 1, "stale"), 0);
    EXPECT_EQ(LFCloseEx(first), 0);
    EXPECT_EQ(LFWriteEx(12345, 1, "foreign"), 0);
    EXPECT_EQ(LFWriteEx(-1, 1, "foreign"), 0);
    EXPECT_EQ(LFCloseEx(0), 0);
    EXPECT_EQ(LFWriteEx(second, 1, "fresh"), 1);
    EXPECT_EQ(LFCloseEx(second), 1);
    EXPECT_TRUE(extraLines(dir.file("a.log")).empty());
    EXPECT_EQ(extraLines(dir.file("b.log")).size(), 1u);
}

TEST_F(ExtraLogs, AtMost300AreOpen) {
    std::vector<intptr_t> handles;
    for (int i = 0; i < 300; ++i) {
        intptr_t h = LFOpenEx(dir.file("x" + std::to_string(i)).c_str(), 0, 100, 1.0f, 5);
        ASSERT_NE(h, 0) << i;
        handles.push_back(h);
    }
    // With 300 open the next call answers 0, and it must refuse before it creates a file.
    EXPECT_EQ(LFOpenEx(dir.file("one.too.many").c_str(), 0, 100, 1.0f, 5), 0);
    EXPECT_FALSE(cqtest::fileExists(dir.file("one.too.many")));
    for (intptr_t h : handles)
        EXPECT_EQ(LFCloseEx(h), 1);
    // Closing gives the places back, so opening works again.
    intptr_t again = LFOpenEx(dir.file("again").c_str(), 0, 100, 1.0f, 5);
    EXPECT_NE(again, 0);
    LFCloseEx(again);
}

TEST_F(ExtraLogs, LevelZeroOpensNoneAndSilencesTheOthers) {
    intptr_t h = LFOpenEx(dir.file("a.log").c_str(), 0, 100, 1.0f, 5);
    ASSERT_NE(h, 0);
    // This call opens nothing, yet its level 0 also applies to the log already open: the level 1
    // write below would have passed under 5.
    EXPECT_EQ(LFOpenEx(dir.file("b.log").c_str(), 0, 100, 1.0f, 0), 0);
    EXPECT_FALSE(cqtest::fileExists(dir.file("b.log")));
    EXPECT_EQ(LFWriteEx(h, 1, "silenced"), 0);
    LFCloseEx(h);
}

// A log that reaches the shared limit starts again empty and keeps its latest lines.
TEST_F(ExtraLogs, StaysWithinItsLimit) {
    std::string name = dir.file("bounded.log");
    intptr_t h = LFOpenEx(name.c_str(), 0, 1, 1.0f, 5);
    ASSERT_NE(h, 0);
    // Each line takes over 40 bytes, so 200 of them come to more than 8 KB and pass the 1 KB limit
    // several times. The size check allows 200 bytes beyond it.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(LFWriteEx(h, 1, ("line number " + std::to_string(i)).c_str()), 1);
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_LT(st.st_size, 1024 + 200);
    auto lines = extraLines(name);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().second, "line number 199");
    LFCloseEx(h);
}

} // namespace
