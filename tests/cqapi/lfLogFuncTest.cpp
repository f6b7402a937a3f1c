/*
 * Checks how a function name and its name and value pairs become log lines. Each case opens a log
 * in a temporary folder, makes one call, then closes the log and reads it back as levels and
 * texts, since nothing is compared while it is open. The function name is written at level 3 and
 * each pair at level 4, and the last letter of a pair's name decides how its value is taken.
 */
#include "cqlf.h"
#include "frontFixture.h"

#include <functional>
#include <regex>

namespace {

using Lines = std::vector<std::pair<int, std::string>>;

class LogFunc : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(LFOpen(log.c_str(), 1, 2000, 1.0f, 9), 1); }
    void TearDown() override { LFClose(); }
    // Leaves the log closed, so a test that wants to write again must open it first.
    Lines lines() {
        LFClose();
        Lines out;
        for (const auto& l : cqtest::readLogLines(log))
            out.emplace_back(l.level, l.text);
        return out;
    }
    cqtest::TempDir dir;
    std::string log = dir.file("main.log");
};

// Passed in the place of a name; the list stops there even when the count allows more pairs.
const char* const kEnd = reinterpret_cast<const char*>(intptr_t(-1));

TEST_F(LogFunc, PairsByTheLastLetterOfTheirName) {
    EXPECT_EQ(LFLogFunc(3, 4, "fn", "ai", 5, "bs", "x", "vd", 2.5, "vf", 1.5f), 1);
    EXPECT_EQ(lines(),
              (Lines{{3, "fn"}, {4, "ai = 5"}, {4, "bs = x"}, {4, "vd = 2.500000"}, {4, "vf = 1.500000"}}));
}

// A value of -1 or a null text is still written and then ends the list; an unusable name ends it
// with no line for its pair.
TEST_F(LogFunc, WhatEndsTheList) {
    const struct {
        const char* why;
        std::function<void()> call;
        Lines expected;
    } cases[] = {
        {"an integer of -1", [] { LFLogFunc(3, 3, "fn", "ai", -1, "bs", "x"); }, {{3, "fn"}, {4, "ai = -1"}}},
        {"a null text",
         [] { LFLogFunc(3, 3, "fn", "ts", (const char*)nullptr, "ai", 1); },
         {{3, "fn"}, {4, "ts = (null)"}}},
        {"a double of -1",
         [] { LFLogFunc(3, 2, "fn", "vd", -1.0, "ai", 1); },
         {{3, "fn"}, {4, "vd = -1.000000"}}},
        {"the count", [] { LFLogFunc(3, 1, "fn", "ai", 1, "bi", 2); }, {{3, "fn"}, {4, "ai = 1"}}},
        {"the end mark", [] { LFLogFunc(3, 3, "fn", "ai", 1, kEnd, "bi", 2); }, {{3, "fn"}, {4, "ai = 1"}}},
        {"a null name", [] { LFLogFunc(3, 3, "fn", (const char*)nullptr, 1); }, {{3, "fn"}}},
        {"a one-letter name", [] { LFLogFunc(3, 3, "fn", "i", 1); }, {{3, "fn"}}},
        {"an unknown letter", [] { LFLogFunc(3, 3, "fn", "ax", 1); }, {{3, "fn"}}},
        {"no pairs", [] { LFLogFunc(3, 0, "fn"); }, {{3, "fn"}}},
    };
    for (const auto& c : cases) {
        // The lines() of the case before closed the log; truncating keeps that case's lines out of
        // this comparison.
        ASSERT_EQ(LFOpen(log.c_str(), 1 | LF_MODE_TRUNCATE, 2000, 1.0f, 9), 1);
        c.call();
        EXPECT_EQ(lines(), c.expected) << c.why;
    }
}

TEST_F(LogFunc, LongNamesAndTextsAreWrittenWhole) {
    std::string name(300, 'n');
    // The closing s makes the value a text.
    name += 's';
    std::string value(400, 'v');
    LFLogFunc(3, 1, "fn", name.c_str(), value.c_str());
    EXPECT_EQ(lines(), (Lines{{3, "fn"}, {4, name + " = " + value}}));
}

TEST_F(LogFunc, IntoAnExtraLog) {
    std::string name = dir.file("extra.log");
    intptr_t h = LFOpenEx(name.c_str(), 0, 100, 1.0f, 9);
    ASSERT_NE(h, 0);
    // The count of 4 includes the empty name, which adds no line.
    EXPECT_EQ(LFLogFuncEx(h, 3, 4, "fn", "ai", 5, "bs", "x", "vd", 0.5, "", 1), 1);
    LFCloseEx(h);
    std::vector<std::string> texts;
    std::regex line(R"(^\d\d/\d\d/\d\d-\d\d:\d\d:\d\d,\d{8},(\d),(.*)$)");
    for (const std::string& l : cqtest::readLines(name)) {
        std::smatch m;
        if (std::regex_match(l, m, line)) texts.push_back(m[1].str() + " " + m[2].str());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"3 fn", "4 Parametro ai = 5", "4 Parametro bs = x",
                                               "4 vd = 0.500000"}));
}

} // namespace
