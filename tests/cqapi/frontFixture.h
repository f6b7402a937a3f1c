// What the front library's tests share: a private folder, the front library's log in it, the test
// setup and device libraries chosen by the settings, and readers of the log and the call records.
#pragma once
#include "tempDir.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace cqtest {

struct LogLine {
    int level;
    std::string text;
};

// The lines of a front library log, without date, time, delta and thread; banners left out. A text
// that holds line ends continues on the next lines of the file.
std::vector<LogLine> readLogLines(const std::string& path);
std::vector<std::string> readLines(const std::string& path);
bool contains(const std::vector<std::string>& lines, const std::string& line);
// Position of the first line equal to line at or after from, or -1.
int indexOf(const std::vector<std::string>& lines, const std::string& line, int from = 0);

// A supported scanner's hardware ids, and another vendor's.
extern const char* const kScannerIds;
extern const char* const kOtherVendorIds;

class FrontTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Texts of the log lines at or below maxLevel.
    std::vector<std::string> logTexts(int maxLevel = 99) const;
    // The calls the test device library and the other family's library received.
    std::vector<std::string> deviceCalls() const { return readLines(dir.file("device.calls")); }
    std::vector<std::string> otherCalls() const { return readLines(dir.file("other.calls")); }
    void clearRecords();

    void setHardwareIds(const std::string& text);
    void setInquiry(const std::string& text);
    void setAnswers(const std::string& text);
    // Binds the test device library; the inquiry text decides the state (and a KESMAR-family text
    // binds the other family's library).
    void bindWithInquiry(const std::string& inquiry);

    TempDir dir;
};

std::string libraryPath(const std::string& file);

} // namespace cqtest
