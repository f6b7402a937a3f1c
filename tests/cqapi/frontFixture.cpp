/*
 * Gives each test its own log and call records, and turns those files back into lines that can be
 * compared. SetUp points the settings at the test libraries and passes paths through environment
 * variables, which code in the same process can read. A test then makes its calls, and logTexts
 * and the record readers parse what was written. clearRecords empties the files between steps, so
 * later checks see only newer entries.
 */
#include "frontFixture.h"
#include "cqlf.h"
#include "frontExports.h"
#include "frontInit.h"

#include "plat/module.h"
#include "plat/settings.h"

#include <cstdlib>
#include <regex>

namespace cqtest {

const char* const kScannerIds = "USB\\VID_F0C1&PID_0001&REV_0100,USB\\VID_F0C1&PID_0001";
const char* const kOtherVendorIds = "USB\\VID_1234&PID_5678&REV_0100,USB\\VID_1234&PID_5678";

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::string text = readFile(path), line;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // A last line without a line end still counts: "a\nb" gives two lines, while "a\n" gives one
    // and no empty one after it.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::vector<LogLine> readLogLines(const std::string& path) {
    // The two groups keep the level, which may be negative, and the text: a line ending in
    // ",3,,1a2b,CC cqStop" gives level 3 and "CC cqStop".
    static const std::regex head(R"(^\d\d/\d\d/\d\d-\d\d:\d\d:\d\d,\d{8},(-?\d+),,[0-9a-f]+,(.*)$)");
    std::vector<LogLine> out;
    for (const std::string& line : readLines(path)) {
        std::smatch m;
        if (std::regex_match(line, m, head))
            out.push_back({std::stoi(m[1]), m[2]});
        else if (line.rfind("*****************", 0) == 0 || line.empty())
            continue;
        else if (!out.empty())
            out.back().text += "\n" + line;
    }
    return out;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return indexOf(lines, line) >= 0;
}

int indexOf(const std::vector<std::string>& lines, const std::string& line, int from) {
    // A negative from is raised to 0 first, because converted to size_t it would become a huge
    // index and the search would find nothing.
    for (size_t i = size_t(std::max(from, 0)); i < lines.size(); ++i)
        if (lines[i] == line) return int(i);
    return -1;
}

std::string libraryPath(const std::string& file) {
    return plat::ownFolder() + file;
}

void FrontTest::SetUp() {
    plat::setSetting("CQ_SETUPAPI_NAME", "cqtestsetup");
    plat::setSetting("CQ_DEVICE_LIBRARY", "cqtestdev");
    plat::setSetting("CQ_OTHER_DEVICE_LIBRARY", "cqaltstd");
    setenv("CQTEST_CALLLOG", dir.file("device.calls").c_str(), 1);
    setenv("CQ_ALTSTD_CALLLOG", dir.file("other.calls").c_str(), 1);
    setenv("CQTEST_HARDWARE_IDS", kScannerIds, 1);
    // The environment outlives a single test, so values set by an earlier one are removed here.
    unsetenv("CQTEST_ANSWERS");
    unsetenv("CQTEST_INQUIRY");
    unsetenv("CQTEST_STOP_MS");
    ASSERT_EQ(LFOpen(dir.file("CQAPI.LOG").c_str(), LF_MODE_LINE_END, 2000, 1.02f, 5), 1);
}

void FrontTest::TearDown() {
    cqapi::frontReset();
    LFClose();
    LFSetTraceMask(0);
    for (const char* name : {"CQ_SETUPAPI_NAME", "CQ_DEVICE_LIBRARY", "CQ_OTHER_DEVICE_LIBRARY"})
        plat::setSetting(name, nullptr);
}

std::vector<std::string> FrontTest::logTexts(int maxLevel) const {
    std::vector<std::string> texts;
    for (const LogLine& l : readLogLines(dir.file("CQAPI.LOG")))
        if (l.level <= maxLevel) texts.push_back(l.text);
    return texts;
}

void FrontTest::clearRecords() {
    LFOpen(dir.file("CQAPI.LOG").c_str(), LF_MODE_LINE_END | LF_MODE_TRUNCATE, 2000, 1.02f, 5);
    writeFile(dir.file("device.calls"), "");
    writeFile(dir.file("other.calls"), "");
}

void FrontTest::setHardwareIds(const std::string& text) {
    setenv("CQTEST_HARDWARE_IDS", text.c_str(), 1);
}
void FrontTest::setInquiry(const std::string& text) {
    setenv("CQTEST_INQUIRY", text.c_str(), 1);
}
void FrontTest::setAnswers(const std::string& text) {
    setenv("CQTEST_ANSWERS", text.c_str(), 1);
}

void FrontTest::bindWithInquiry(const std::string& inquiry) {
    setInquiry(inquiry);
    ASSERT_EQ(cqInit(0), 1);
    clearRecords();
}

} // namespace cqtest
