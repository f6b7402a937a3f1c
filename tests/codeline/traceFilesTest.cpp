// The debug dumps and trace files of the readers: switched by TRACELEVEL bits, written only into the log
// folder under names the library forms itself.
#include "cmc7FromPc.h"
#include "codeLineText.h"
#include "codelineFixture.h"
#include "debugDumps.h"
#include "linkState.h"
#include "micrTraceFiles.h"
#include "ocrBand.h"
#include "ocrEngine.h"
#include "runRecords.h"

#include "cqsettings.h"
#include "traceLog.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Gives the nine permission bits, or -1 for a missing file, which equals no real mode.
int modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Each byte goes through uint8_t first, since a signed char of 0x80 or more would otherwise spread
// ones into the higher bytes. The bytes 00 44 00 00 give 0x4400 = 17408.
uint32_t le32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

class TraceFiles : public cqtest::CodelineSimFixture {};

TEST_F(TraceFiles, RawMicrDump) {
    micrRawDump(7, "<12345<");
    EXPECT_FALSE(cqtest::fileExists(root() + "/Mic0007.raw")) << "only with trace bit 0x200";
    RSet.TRACELEVEL = 0x200;
    micrRawDump(7, "<12345<");
    const std::string f = cqtest::readFile(root() + "/Mic0007.raw");
    // Tag, length and samples come first, then PKS: with its count, then COD: with its length and
    // the seven characters: 17443 bytes. This is asserted because the reads below use fixed
    // offsets.
    ASSERT_EQ(f.size(), 8u + 4 + 17408 + 4 + 4 + 4 + 4 + 7);
    EXPECT_EQ(f.substr(0, 8), "MAGDACQ:");
    EXPECT_EQ(le32(f, 8), 17408u);
    const size_t pks = 12 + 17408;
    EXPECT_EQ(f.substr(pks, 4), "PKS:");
    EXPECT_EQ(le32(f, pks + 4), 0u) << "the simulator's valley list is empty";
    EXPECT_EQ(f.substr(pks + 8, 4), "COD:");
    EXPECT_EQ(le32(f, pks + 12), 7u);
    EXPECT_EQ(f.substr(pks + 16), "<12345<");
    EXPECT_EQ(modeOf(root() + "/Mic0007.raw"), 0600);
    EXPECT_EQ(commandsOf(4), 4) << "areas 46, 43, 44 and 45";
    expectWarnings("noDocument", 4); // no document on the track: the areas hold zeros
}

TEST_F(TraceFiles, CodelineFileTruncatedOnceThenAppended) {
    const std::string path = getCodelinePath();
    cqtest::writeFile(path, "from an earlier run\n");
    codelineFileAppend(1, "<1?3<", "<123<");
    EXPECT_EQ(cqtest::readFile(path), "from an earlier run\n") << "only with trace bit 0x80";
    RSet.TRACELEVEL = 0x80;
    codelineFileAppend(1, "<1?3<", "<123<");
    // The second call must add to the file, not empty it again. An empty second text still gets
    // its 2.2: label.
    codelineFileAppend(2, "<456<", "");
    EXPECT_EQ(cqtest::readFile(path), "1.1: <1?3< 1.2: <123<\n2.1: <456< 2.2: \n");
    EXPECT_EQ(modeOf(path), 0600);
}

TEST_F(TraceFiles, Cmc7FromTheScannersAreas) {
    char out[kCmc7TextSize];
    // Filled with x so that an empty string afterwards proves the call wrote the terminator
    // itself.
    memset(out, 'x', sizeof out);
    EXPECT_EQ(cmc7FromPc(out), 1);
    EXPECT_STREQ(out, "") << "the simulator's areas hold no waveform";
    EXPECT_EQ(commandsOf(4), 2) << "the length, then the samples";
    expectWarnings("noDocument", 2);
}

TEST_F(TraceFiles, CameraBandDumps) {
    RSet.TRACELEVEL = 0x400;
    RSet.DocCounter = 41;
    linkState().mergeMode = 0; // the band is still received and dumped
    sim().armBand(96 * 401);   // the size word and 400 columns, whole columns in all
    char text[64];
    EXPECT_EQ(decodeOcrBand(text, sizeof text), 1);
    EXPECT_STREQ(text, "");
    // The name carries the counter plus one: DocCounter 41 gives ocr0042.
    std::string bmp = cqtest::readFile(root() + "/ocr0042.BMP");
    // File header 14, info header 40, a palette of 256 x 4 = 1024 and 96 x 400 = 38400 pixels make
    // 39478 bytes. The column that carried the size word is not in the picture.
    ASSERT_EQ(bmp.size(), 14u + 40 + 1024 + 96 * 400);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
}

TEST(DumpNames, OnlyPlainNamesInTheLogFolder) {
    const struct {
        std::string name;
        bool accepted;
    } cases[] = {
        {"Mic0001.raw", true},
        {"Ocrsw0002_1656_104_12X3_-_.raw", true},
        {"../escape.raw", false},
        {"a/b.raw", false},
        {".hidden", false},
        {"", false},
        {std::string(200, 'a'), false},
    };
    // An empty path is how dumpPath refuses a name.
    for (const auto& c : cases)
        EXPECT_EQ(!dumpPath(c.name).empty(), c.accepted) << c.name;
    char safe[64];
    fileNameText("<12 ?3/..", safe, sizeof safe);
    // Digits stay, a blank becomes _, a ? becomes X, and <, / and the dots become -, so no
    // separator or parent folder can enter the name.
    EXPECT_STREQ(safe, "-12_X3---");
    std::string longText(300, '7');
    fileNameText(longText.c_str(), safe, sizeof safe);
    // The limit is 40 characters, reached before the 64-byte buffer is full.
    EXPECT_EQ(strlen(safe), 40u) << "the text part of a name is cut";
}

} // namespace
