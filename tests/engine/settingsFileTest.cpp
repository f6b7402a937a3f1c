/*
 * Checks how built-in defaults, INI text and values set beforehand combine in two global records,
 * RSet and the one behind engineSettings(). The fixture puts both back to their initial state
 * before a test; a typical test then writes INI text into a temporary folder, runs the reader and
 * compares fields. Warnings are checked by reading the log file back. Two tests go the other way:
 * they set a value through the API and look at what reaches the file or the log. The byte-list
 * parser and the version text need no file, so they run without the fixture.
 */
#include "settingsFile.h"
#include "tempDir.h"
#include "traceLog.h"

#include "plat/ini.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

class Settings : public ::testing::Test {
  protected:
    // TMPDIR is set before the log is reset, so that default log paths fall inside this test's
    // folder. The log file is named before any settings are read, because the reader reports bad
    // values there. The settings path is set for the API calls that write values back without
    // being given a path.
    void SetUp() override {
        setenv("TMPDIR", dir.path().c_str(), 1);
        logResetForTest();
        cqLogFile(dir.file("cq.log").c_str(), 1 << 20);
        RSet = RSetRecord{};
        engineSettings() = EngineSettings{};
        setSettingsPath(dir.file("BRIVAN.INI"));
    }
    void TearDown() override {
        logResetForTest();
        unsetenv("TMPDIR");
    }
    // Replaces the whole INI file and parses it at once. RSet and engineSettings() are not reset
    // here, so a second call in one test runs on top of the values the first one left.
    void read(const std::string& text) {
        dir.write("BRIVAN.INI", text);
        readIniSettings(dir.file("BRIVAN.INI"));
    }
    cqtest::TempDir dir;
};

// The path names a file that is never created, so the expected values are those the reader
// supplies itself. SetUp has just cleared both records, which rules out leftovers from an earlier
// test.
TEST_F(Settings, DefaultsWithoutAFile) {
    readIniSettings(dir.file("absent.ini"));
    const RSetRecord& r = RSet;
    const struct {
        const char* name;
        int value, expected;
    } ints[] = {
        {"InOffsetFrontRed", r.InOffsetFrontRed, 14},
        {"InOffsetFrontGreen", r.InOffsetFrontGreen, 14},
        {"InOffsetBack", r.InOffsetBack, 14},
        {"InWidthFrontRed", r.InWidthFrontRed, 1200},
        {"InWidthFrontGreen", r.InWidthFrontGreen, 1200},
        {"InWidthBack", r.InWidthBack, 1200},
        {"InHeightFrontRed", r.InHeightFrontRed, 832},
        {"InHeightFrontGreen", r.InHeightFrontGreen, 832},
        {"InHeightBack", r.InHeightBack, 832},
        {"OutWidthFrontRed", r.OutWidthFrontRed, 1200},
        {"WidthFrontGreen", r.WidthFrontGreen, 1200},
        {"WidthBack", r.WidthBack, 1200},
        {"HeightFrontRed", r.HeightFrontRed, 832},
        {"HeightFrontGreen", r.HeightFrontGreen, 832},
        {"HeightBack", r.HeightBack, 832},
        {"OffxFrontRed", r.OffxFrontRed, 0},
        {"OffyBack", r.OffyBack, 0},
        {"ResolutionFronRed", r.ResolutionFronRed, 0},
        {"BrightnessFront", r.BrightnessFront, 8},
        {"BrightnessBack", r.BrightnessBack, 8},
        {"ContrastFront", r.ContrastFront, 62},
        {"ContrastBack", r.ContrastBack, 62},
        {"Images", r.Images, 0},
        {"DocumentType", r.DocumentType, 0},
        {"TRACELEVEL", r.TRACELEVEL, 0},
        {"OnlineDisplay", r.OnlineDisplay, 0},
        {"CodeLineTimeout", r.CodeLineTimeout, 6000},
        {"LastBatch", r.LastBatch, 0},
        {"DocExtent", r.DocExtent, 8},
        {"LiteralImageSize", r.LiteralImageSize, 0},
        {"ImageResolution1", r.ImageResolution1, 200},
        {"ImageResolution2", r.ImageResolution2, 254},
        {"MinImageWidth", r.MinImageWidth, 100},
        {"CutThreshold", r.CutThreshold, 50},
        {"ProcessingTimeout", r.ProcessingTimeout, 5000},
        {"SyncStart", r.SyncStart, 0},
        {"VersionWarning", r.VersionWarning, 1},
        {"DisableScanning", r.DisableScanning, 0},
        {"OverlappedCallbacks", r.OverlappedCallbacks, 1},
        {"TCLExtension", r.TCLExtension, 0},
        {"DECODESWTRACEERROR", r.DECODESWTRACEERROR, 0},
        {"usbProductId", engineSettings().usbProductId, 1},
        {"recalkInterval", engineSettings().recalkInterval, 1},
        {"recalkEnable", engineSettings().recalkEnable, 1},
        {"ocrWindowHeightMM", engineSettings().ocrWindowHeightMM, 12},
        {"cutThresholdHF", engineSettings().cutThresholdHF, 205},
        {"cutThresholdHB", engineSettings().cutThresholdHB, 205},
        {"cutThresholdVF", engineSettings().cutThresholdVF, 205},
        {"cutThresholdVB", engineSettings().cutThresholdVB, 205},
    };
    // EXPECT_EQ rather than an assertion that stops: one run lists all wrong defaults, each with
    // its field name.
    for (const auto& c : ints)
        EXPECT_EQ(c.value, c.expected) << c.name;
    EXPECT_STREQ(r.NameFrontRed, "fr%04d");
    EXPECT_STREQ(r.NameFrontGreen, "fg%04d");
    EXPECT_STREQ(r.NameBack, "ba%04d");
    EXPECT_STREQ(r.ImageDir, ".");
    EXPECT_STREQ(r.Extension, ".");
    // Each list has exactly 18 entries, rising from a low value to 255. Lists 0 and 2 are compared
    // byte for byte; lists 3 to 8 have no default and must be all zero.
    const uint8_t red[18] = {10, 12, 14, 16, 21, 32, 43, 55, 67, 79, 91, 108, 128, 155, 184, 215, 239, 255};
    const uint8_t blue[18] = {10, 13, 15, 18, 23, 34, 48, 60, 71, 83, 96, 114, 135, 162, 190, 222, 244, 255};
    EXPECT_EQ(memcmp(engineSettings().colourLists[0], red, 18), 0);
    EXPECT_EQ(memcmp(engineSettings().colourLists[2], blue, 18), 0);
    for (int i = 3; i < 9; ++i)
        for (int j = 0; j < 18; ++j)
            EXPECT_EQ(engineSettings().colourLists[i][j], 0) << "empty map lists stay 0";
}

// One file that touches all the sections at once. Keys it leaves out must still get their
// defaults, which is why some expectations below name fields that do not occur in the text.
TEST_F(Settings, FixtureFile) {
    read("[GENERAL]\nTRACELEVEL=3\nDECODESWTRACEERROR=1\n"
         "[USB]\nID=7\n[RECALK]\nEnable=0\nInterval=250\n[OCRWINDOW]\nHeightMM=14\n"
         "[Image]\nImages=5\nInWidthFrontRed=1700\nInHeightBack=600\nOutWidthFrontRed=1650\n"
         "ImageDir=C:\\img\nNameFrontRed=F%05d\nNameBack=B_%d_x\nExtension=.tif\nDocExtent=10\n"
         "CutThresholdHF=40\nCutThresholdVB=0\nImageResolution2=240\nLastBatch=17\n"
         "[Config]\nProcessingTimeout=8000\nSyncStart=2\nOverlappedCallbacks=0\nTCLExtension="
         "1\nDisableScanning=1\n"
         "[Color]\nGreenMapLowTD1=1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 300\n");
    const RSetRecord& r = RSet;
    EXPECT_EQ(r.TRACELEVEL, 3);
    EXPECT_EQ(r.DECODESWTRACEERROR, 1);
    EXPECT_EQ(engineSettings().usbProductId, 7);
    EXPECT_EQ(engineSettings().recalkEnable, 0);
    EXPECT_EQ(engineSettings().recalkInterval, 250);
    EXPECT_EQ(engineSettings().ocrWindowHeightMM, 14);
    EXPECT_EQ(r.Images, 5);
    EXPECT_EQ(r.InWidthFrontRed, 1700);
    EXPECT_EQ(r.OutWidthFrontRed, 1650);
    // Not in the file: the 1700 given for the red front input width must not spread to the green
    // side.
    EXPECT_EQ(r.WidthFrontGreen, 1200);
    // The file sets only InHeightBack=600. The default for HeightBack is therefore taken from the
    // input height after it has been read, not from the fixed 832.
    EXPECT_EQ(r.HeightBack, 600) << "the output height follows the input height read";
    EXPECT_STREQ(r.ImageDir, "C:\\img");
    EXPECT_STREQ(r.NameFrontRed, "F%05d");
    EXPECT_STREQ(r.NameBack, "B_%d_x");
    EXPECT_STREQ(r.Extension, ".tif");
    EXPECT_EQ(r.DocExtent, 10);
    EXPECT_EQ(r.ImageResolution2, 240);
    EXPECT_EQ(r.LastBatch, 17);
    EXPECT_EQ(r.ProcessingTimeout, 8000);
    EXPECT_EQ(r.SyncStart, 2);
    EXPECT_EQ(r.OverlappedCallbacks, 0);
    EXPECT_EQ(r.TCLExtension, 1);
    EXPECT_EQ(r.DisableScanning, 1);
    // Cut thresholds are stored inverted, as 255 minus the number in the file: 40 becomes 215 and
    // 0 becomes 255. The default of 205 corresponds to a file value of 50.
    EXPECT_EQ(engineSettings().cutThresholdHF, 215);
    EXPECT_EQ(engineSettings().cutThresholdVB, 255);
    EXPECT_EQ(engineSettings().colourLists[4][0], 1);
    // Values above 255 are not refused in a colour list; 300 is stored as 44.
    EXPECT_EQ(engineSettings().colourLists[4][17], 300 & 0xFF) << "the low 8 bits";
}

// With only a folder given, the extension must still come out as the one-dot default, not as an
// empty string.
TEST_F(Settings, OnlyImageDirGivesTheDefaultExtension) {
    read("[Image]\nImageDir=C:\\img\n");
    EXPECT_STREQ(RSet.ImageDir, "C:\\img");
    EXPECT_STREQ(RSet.Extension, ".");
}

TEST_F(Settings, ValuesSetBeforeTheFirstInitStand) {
    // Three different rules are set up here. The trace level survives because the file has no such
    // key, the extension switch survives although the file says 0, and the version warning carries
    // a marker bit that makes the reader ignore the file.
    RSet.TRACELEVEL = 0x12;             // cqTraceLevel before cqInit
    RSet.TCLExtension = 1;              // switched on by cqConfigAPI
    RSet.VersionWarning = 0x800000 | 0; // set by cqConfigAPI: the file is not read
    read("[Config]\nTCLExtension=0\nVersionWarning=5\n");
    EXPECT_EQ(RSet.TRACELEVEL, 0x12);
    EXPECT_EQ(RSet.TCLExtension, 1);
    // The marker 0x800000 is removed by the read and the bits below it stay, here 0. The 5 in the
    // file has no effect.
    EXPECT_EQ(RSet.VersionWarning, 0);
    // Without the marker bit the field is an ordinary setting again, so this 3 is overwritten by
    // the 5 in the file.
    RSet.VersionWarning = 3;
    read("[GENERAL]\nTRACELEVEL=1\n[Config]\nVersionWarning=5\n");
    EXPECT_EQ(RSet.TRACELEVEL, 1) << "the file names a level";
    EXPECT_EQ(RSet.VersionWarning, 5);
}

// Each bad value is replaced or shortened on its own: the valid NameBack between them is still
// taken, so one mistake does not discard the rest of the section.
TEST_F(Settings, BadValuesFallBackWithAWarning) {
    read("[Image]\nNameFrontRed=%s%n\nNameFrontGreen=" + std::string(100, 'g') +
         "\nNameBack=ok%03d\n"
         "CutThresholdHB=300\nCutThresholdVF=-10\nImageDir=" +
         std::string(100, 'd') + "\n");
    // Name patterns are printf formats with a number as argument. A %s or %n would make the
    // formatting treat that number as a pointer, so the default pattern is used instead.
    EXPECT_STREQ(RSet.NameFrontRed, "fr%04d");
    EXPECT_EQ(strlen(RSet.NameFrontGreen), 63u) << "cut to the field, still a pattern";
    EXPECT_STREQ(RSet.NameBack, "ok%03d");
    // The range is tested on the number in the file, before the inversion. Neither 300 nor -10 may
    // reach the subtraction, which would give -45 and 265; both fall back to 205.
    EXPECT_EQ(engineSettings().cutThresholdHB, 205);
    EXPECT_EQ(engineSettings().cutThresholdVF, 205);
    EXPECT_EQ(strlen(RSet.ImageDir), 63u);
    std::string log = cqtest::readFile(dir.file("cq.log"));
    EXPECT_NE(log.find("NameFrontRed"), std::string::npos);
    EXPECT_NE(log.find("CutThresholdHB 300 out of range"), std::string::npos);
}

// Version bounds are exact hundredths: a binary fraction would make "2.29" 228 and refuse a device of
// exactly that version.
TEST_F(Settings, VersionBoundsAreExactHundredths) {
    const struct {
        const char* text;
        int bound;
    } cases[] = {{"NOVER", 0}, {"2.35", 235}, {"2.29", 229}, {"1.15", 115}, {"4.35", 435}, {"0.29", 29},
                 {"2.01", 201}, {"3", 300},   {"1.5", 150},  {"1.239", 123}, {" 2.10 ", 210}, {"abc", 0},
                 {"2.3x", 0}, {"", 0}};
    // Digits after the second decimal are dropped, not rounded: 1.239 gives 123. A single decimal
    // counts as tenths, so 1.5 gives 150. Blanks around the number are allowed, but trailing
    // letters make the whole text invalid and give 0, the same value as NOVER.
    for (const auto& c : cases) EXPECT_EQ(versionBound(c.text), c.bound) << '"' << c.text << '"';
    std::string log = cqtest::readFile(dir.file("cq.log"));
    EXPECT_NE(log.find("version bound \"abc\" is not a number"), std::string::npos) << log;
    // The bounds are checked after both readers have run on the same file. The FROM key of check 1
    // lands in element 0 and its TO key in element 1.
    read("[GENERAL]\nOPFROMCHECK1=2.29\nOPTOCHECK1=4.35\n");
    readInitSettings(dir.file("BRIVAN.INI"));
    EXPECT_EQ(engineSettings().versionBounds[0], 229);
    EXPECT_EQ(engineSettings().versionBounds[1], 435);
    EXPECT_EQ(engineSettings().versionBounds[2], 0) << "left at NOVER";
}

// Each kind of failure has its own negative code: -1 for no text, -2 for empty text, -3 for no
// output array and -4 for too few numbers. Success is 1, not the number of values.
TEST(ParseByteList, Table) {
    uint8_t out[18];
    EXPECT_EQ(parseByteList(nullptr, out, 18), -1);
    EXPECT_EQ(parseByteList("", out, 18), -2);
    EXPECT_EQ(parseByteList("1", nullptr, 18), -3);
    // Filling the array with 7 shows which bytes a failed call touches. With 17 numbers where 18
    // are wanted, only the first byte changes, to 255.
    memset(out, 7, sizeof out);
    EXPECT_EQ(parseByteList("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", out, 18), -4);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 7) << "the rest is kept";
    // Tabs, line ends and repeated blanks all separate numbers, and the nineteenth number is
    // ignored.
    EXPECT_EQ(parseByteList("1\t2\r\n3  4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19", out, 18), 1);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[3], 4);
    EXPECT_EQ(out[17], 18);
    uint8_t three[3];
    // Numbers are reduced to their low 8 bits, so 300 gives 44 and -1 gives 255. A word that is
    // not a number counts as 0 and still fills a place.
    EXPECT_EQ(parseByteList("300 -1 abc", three, 3), 1);
    EXPECT_EQ(three[0], 44);
    EXPECT_EQ(three[1], 255);
    EXPECT_EQ(three[2], 0);
}

// The file is written but not parsed, so the setters alone must find and change the right lines.
TEST_F(Settings, BatchAndUserIntegersWrittenBack) {
    dir.write("BRIVAN.INI", "; scanner settings\n[Image]\nLastBatch=3\nImageDir=/data\n");
    EXPECT_EQ(cqSetBatch(-1), -1);
    EXPECT_EQ(cqSetBatch(12), 1);
    EXPECT_EQ(cqGetBatch(), 12);
    // Valid indexes run from 0 to 7. Setting outside them returns -1, while reading outside them
    // returns 0, which a caller cannot tell from a stored 0.
    EXPECT_EQ(cqSetUserInt(8, 1), -1);
    EXPECT_EQ(cqSetUserInt(-1, 1), -1);
    EXPECT_EQ(cqSetUserInt(3, -5), 1);
    EXPECT_EQ(cqGetUserInt(3), -5);
    EXPECT_EQ(cqGetUserInt(8), 0);
    // LastBatch is changed in place, and the comment line and the other key keep their position.
    // The missing section is added at the end after a blank line. The refused calls leave no trace
    // in the file.
    EXPECT_EQ(dir.read("BRIVAN.INI"),
              "; scanner settings\n[Image]\nLastBatch=12\nImageDir=/data\n\n[User]\nUserInt3=-5\n");
    // the user integers are never read back
    readIniSettings(dir.file("BRIVAN.INI"));
    EXPECT_EQ(RSet.LastBatch, 12);
}

// The folder does not exist, so the write must fail. The setter still answers 1 and keeps the
// value in memory; the failure shows only in the log.
TEST_F(Settings, UnwritableFileStillSetsTheValue) {
    setSettingsPath(dir.file("no/such/folder/BRIVAN.INI"));
    EXPECT_EQ(cqSetBatch(4), 1);
    EXPECT_EQ(cqGetBatch(), 4);
    EXPECT_NE(cqtest::readFile(dir.file("cq.log")).find("cqSetBatch(): "), std::string::npos);
}

// The text argument may be null when only the number is wanted. No length is passed, so the
// caller's buffer must hold the longest text, here 51 characters and the terminator.
TEST(Version, TextAndNumber) {
    EXPECT_EQ(cqVersion(nullptr), 3060);
    char text[64];
    EXPECT_EQ(cqVersion(text), 3060);
    EXPECT_STREQ(text, "LYRAX - BRIVAN USB API-32 V2.35 (08-09-2008)");
    linkNt4Mode = true;
    cqVersion(text);
    EXPECT_STREQ(text, "LYRAX - BRIVAN USB API-32 V2.35 (08-09-2008) NT 4.0");
    // The mode is a global, so it is put back for tests that run later in the same process.
    linkNt4Mode = false;
}

} // namespace
