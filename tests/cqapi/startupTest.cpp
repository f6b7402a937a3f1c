/*
 * Starts and stops the front end over settings files written for each test, then checks which file
 * was chosen, which values were taken and what reached the log. The fixture makes a temporary
 * folder the working folder and names a second one in CQ_INI_FOLDER; cqapi.ini is taken from the
 * first when it is there, otherwise from the second. Both changes affect the whole process, so the
 * teardown stops the front end and then undoes them.
 */
#include "cqlf.h"
#include "frontFixture.h"
#include "frontSettings.h"

#include "plat/module.h"
#include "plat/settings.h"

#include <filesystem>
#include <unistd.h>

namespace {

using cqtest::readLogLines;

class Startup : public ::testing::Test {
  protected:
    void SetUp() override {
        previous = plat::currentFolder();
        std::filesystem::create_directories(cwd);
        std::filesystem::create_directories(system);
        ASSERT_EQ(::chdir(cwd.c_str()), 0);
        plat::setSetting("CQ_INI_FOLDER", system.c_str());
    }
    void TearDown() override {
        // Tests stop the front end themselves; this call serves one that a failed assertion ended
        // early.
        cqapi::frontStop();
        ASSERT_EQ(::chdir(previous.c_str()), 0);
        plat::setSetting("CQ_INI_FOLDER", nullptr);
    }
    // Must stay above cwd and system, whose initialisers use it.
    cqtest::TempDir dir;
    std::string previous;
    std::string cwd = dir.file("cwd"), system = dir.file("system");
};

TEST_F(Startup, OpensTheLogWithTheSettingsPathAsItsFirstLine) {
    std::string log = dir.file("front.log");
    cqtest::writeFile(cwd + "/cqapi.ini", "[GENERAL]\r\nTRACELEVEL=3\r\nLOGNAME=" + log + "\r\n");
    cqapi::frontStart();
    LFWrite(3, "next");
    cqapi::frontStop();
    std::string text = cqtest::readFile(log);
    EXPECT_EQ(text.rfind("\n***************** Starting Session: Version: 1.02 ", 0), 0u) << text;
    auto lines = readLogLines(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, 3);
    EXPECT_EQ(lines[0].text, cwd + "/cqapi.ini");
    EXPECT_EQ(lines[1].text, "next");
    EXPECT_NE(text.find("*****************  Closing Session: "), std::string::npos);
}

TEST_F(Startup, WhereTheSettingsComeFrom) {
    // The files are not merged: one in the working folder counts even without a GENERAL section,
    // and what it lacks gets the defaults 0 and 2000. With neither file, the path still names the
    // system folder. A LOGSIZE of 0 or below also gives 2000.
    const struct {
        const char* inCwd;
        const char* inSystem;
        const char* path; // relative to the test folder
        int traceLevel;
        int logSize;
    } cases[] = {
        {"[GENERAL]\nTRACELEVEL=2\nLOGSIZE=10\n", "[GENERAL]\nTRACELEVEL=4\n", "cwd/cqapi.ini", 2, 10},
        {nullptr, "[general]\ntracelevel=4\nlogsize=77\n", "system/cqapi.ini", 4, 77},
        {nullptr, nullptr, "system/cqapi.ini", 0, 2000},
        {"[OTHER]\nTRACELEVEL=2\n", nullptr, "cwd/cqapi.ini", 0, 2000},
        {"[GENERAL]\nLOGSIZE=0\n", nullptr, "cwd/cqapi.ini", 0, 2000},
        {"[GENERAL]\nLOGSIZE=-5\n", nullptr, "cwd/cqapi.ini", 0, 2000},
    };
    for (const auto& c : cases) {
        // A file left by the case before would otherwise be found again.
        std::filesystem::remove(cwd + "/cqapi.ini");
        std::filesystem::remove(system + "/cqapi.ini");
        if (c.inCwd) cqtest::writeFile(cwd + "/cqapi.ini", c.inCwd);
        if (c.inSystem) cqtest::writeFile(system + "/cqapi.ini", c.inSystem);
        cqapi::frontStart();
        const cqapi::FrontSettings& s = cqapi::frontSettings();
        EXPECT_EQ(s.settingsPath, dir.file(c.path)) << c.path;
        EXPECT_EQ(s.traceLevel, c.traceLevel) << c.path;
        EXPECT_EQ(s.logSize, c.logSize) << c.path;
        cqapi::frontStop();
    }
}

TEST_F(Startup, TraceLevelZeroTouchesNoFile) {
    std::string log = dir.file("front.log");
    cqtest::writeFile(cwd + "/cqapi.ini", "[GENERAL]\nTRACELEVEL=0\nLOGNAME=" + log + "\n");
    cqapi::frontStart();
    EXPECT_EQ(LFWrite(1, "dropped"), 0);
    cqapi::frontStop();
    EXPECT_FALSE(cqtest::fileExists(log));
}

TEST_F(Startup, TheDefaultLogIsInTheTemporaryFolder) {
    std::string tmp = dir.file("tmp");
    std::filesystem::create_directories(tmp);
    const char* old = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer from getenv; afterwards old only tells
    // whether the variable was set.
    std::string saved = old ? old : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    cqtest::writeFile(cwd + "/cqapi.ini", "[GENERAL]\nTRACELEVEL=1\n");
    cqapi::frontStart();
    EXPECT_EQ(cqapi::frontSettings().logName, tmp + "/CQAPI.LOG");
    cqapi::frontStop();
    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_TRUE(cqtest::fileExists(tmp + "/CQAPI.LOG"));
}

TEST_F(Startup, AWindowsStyleLogNameAndABadSizeAreMended) {
    std::filesystem::create_directories(dir.file("logs"));
    std::string windowsName = dir.path() + "\\logs\\front.log";
    cqtest::writeFile(cwd + "/cqapi.ini",
                      "[GENERAL]\nTRACELEVEL=1\nLOGSIZE=0\nLOGNAME=" + windowsName + "\n");
    cqapi::frontStart();
    cqapi::frontStop();
    std::string log = dir.file("logs/front.log");
    ASSERT_TRUE(cqtest::fileExists(log));
    auto lines = readLogLines(log);
    // The only line is the complaint about the size, written at level 1. The settings path goes
    // out at level 3, which TRACELEVEL=1 filters out.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 1);
    EXPECT_NE(lines[0].text.find("LOGSIZE 0"), std::string::npos);
    EXPECT_EQ(LFGetMaxSize(), 2000);
}

} // namespace
