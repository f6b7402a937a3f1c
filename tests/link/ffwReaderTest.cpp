/*
 * Builds sectioned files in memory, writes them to a temporary directory and checks what readFFW
 * makes of them: the result code, the parsed record and the image buffer. buildFfw lays the file
 * out from an FfwParts whose defaults give a valid file, so a test changes just the part it is
 * about. Damage is done by overwriting length fields at offsets worked out from that layout. The
 * Ffw fixture keeps one record and one image pointer for all reads of a test, so each read also
 * has to cope with what the previous one left there.
 */
#include "ffwReader.h"
#include "allocator.h"
#include "tempDir.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Eight upper-case hexadecimal digits with leading zeros, as the length fields need: 17 gives
// 00000011. The ninth byte holds the terminator.
std::string hex8(size_t n) {
    char b[9];
    snprintf(b, sizeof b, "%08zX", n);
    return b;
}

struct FfwParts {
    std::string id = "USB_K10_B2_C3_M12";
    // Mixes a tab and blanks as separators, and puts entries of other shapes beside the two
    // hardware limits to show that they do not disturb them.
    std::string description = "hwmin=1.5\thwmax=2.25 other=3 bad a=b=c";
    std::string version = "3.10";
    std::string tags[5] = {"FLSH", "FWID", "FWDD", "FWVV", "PRGM"};
    // The least file size, reached by padding; 0 leaves the file unpadded.
    size_t total = 2048;
};

// The first tag stands at 32, FWID at 36, its length at 40 and its text at 48. Each further
// section adds a 4-byte tag and an 8-byte length before its text, and PRGM is followed by 16
// bytes. The data thus begins at 92 plus the three text lengths: 32 + 4 + 3 x 12 + 20.
std::string buildFfw(const FfwParts& p) {
    std::string f(32, 'x');
    f += p.tags[0] + p.tags[1] + hex8(p.id.size()) + p.id;
    f += p.tags[2] + hex8(p.description.size()) + p.description;
    f += p.tags[3] + hex8(p.version.size()) + p.version;
    f += p.tags[4] + std::string(16, 'h');
    if (f.size() < p.total) f += std::string(p.total - f.size(), '\x5a');
    return f;
}

class Ffw : public ::testing::Test {
  protected:
    int read(const std::string& bytes) {
        dir.write("fw.ffw", bytes);
        return readFFW(dir.file("fw.ffw").c_str(), &info, &image);
    }
    void TearDown() override {
        ffwInfoReset(&info);
        Lfree(info.Identification);
        if (image) Lfree(image);
    }
    cqtest::TempDir dir;
    FFWInfo info{};
    void* image = nullptr;
};

TEST_F(Ffw, ValidFile) {
    FfwParts p;
    std::string bytes = buildFfw(p);
    ASSERT_EQ(read(bytes), 1);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(memcmp(image, bytes.data(), bytes.size()), 0);
    EXPECT_EQ(info.Magic, CQ_FFW_MAGIC);
    EXPECT_STREQ(info.Identification, p.id.c_str());
    EXPECT_STREQ(info.Description, p.description.c_str());
    EXPECT_STREQ(info.Version, "3.10");
    EXPECT_STREQ(info.Interface, "USB");
    EXPECT_STREQ(info.Id1, "K10");
    EXPECT_STREQ(info.Id2, "B2");
    EXPECT_STREQ(info.Id3, "C3");
    EXPECT_EQ(info.MNumber, 12);
    EXPECT_DOUBLE_EQ(info.HwMin, 1.5);
    EXPECT_DOUBLE_EQ(info.HwMax, 2.25);
    EXPECT_DOUBLE_EQ(info.VersionNumber, 3.1);
    EXPECT_EQ(info.DataOffset, 92 + p.id.size() + p.description.size() + p.version.size());
    EXPECT_EQ(static_cast<uint8_t*>(image)[info.DataOffset], 0x5a);
}

TEST_F(Ffw, SizesAndArguments) {
    EXPECT_EQ(read(""), 0);
    // One byte below the least size: from 1024 bytes on, the header checks decide the result.
    EXPECT_EQ(read(std::string(1023, 'a')), -200);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(readFFW(nullptr, &info, &image), -18);
    EXPECT_EQ(readFFW("x", nullptr, &image), -19);
    EXPECT_EQ(readFFW("x", &info, nullptr), -20);
    EXPECT_EQ(readFFW(dir.file("absent").c_str(), &info, &image), -1);
    EXPECT_EQ(readFFW(dir.path().c_str(), &info, &image), -2);
}

// The tag's index gives the code: a wrong FLSH is -101, a wrong PRGM -105. The error text has to
// name the same tag.
TEST_F(Ffw, EachHeaderCheck) {
    for (int i = 0; i < 5; ++i) {
        FfwParts p;
        p.tags[i] = "XXXX";
        EXPECT_EQ(read(buildFfw(p)), -101 - i) << i;
        EXPECT_EQ(image, nullptr);
        std::string text = getErrorTextFFW(-101 - i);
        EXPECT_NE(text.find(FfwParts().tags[i]), std::string::npos) << text;
    }
    EXPECT_STREQ(getErrorTextFFW(-102), "FFW Header Integrity Check FWID failed in - readFFW() -");
}

TEST_F(Ffw, SectionsRunningPastTheEndAreRefused) {
    FfwParts p;
    std::string bytes = buildFfw(p);
    // Added to the text's offset 48 in 32 bits, this length would wrap round to 32 and look as if
    // it fitted.
    bytes.replace(40, 8, "FFFFFFF0"); // the identification length
    EXPECT_EQ(read(bytes), -102);
    bytes = buildFfw(p);
    size_t l2 = 48 + p.id.size() + 4;
    bytes.replace(l2, 8, hex8(5000));
    EXPECT_EQ(read(bytes), -103);
    p.total = 0;
    bytes = buildFfw(p);
    // Without padding the default parts make 151 bytes, so the zeros also lift the file over the
    // least size.
    bytes += std::string(1024, '\0');
    bytes.replace(92 + p.id.size() + p.description.size() + p.version.size() - 20, 4, "PRGM");
    EXPECT_EQ(read(bytes), 1);
}

// Files cut short at every byte of a long header, and each section's length damaged: the check of the
// section that does not fit, no image handed out, nothing read outside the file (ASan, valgrind).
TEST_F(Ffw, TruncatedAndDamagedFiles) {
    FfwParts p;
    p.id = "USB_K10_B2_C3_M12_" + std::string(22, 'i');
    // Long enough that a cut at 1024 bytes falls inside the description, which ends at 1300. The
    // version ends at 1316 and the file at 1336, so the cuts below meet the last three checks in
    // turn.
    p.description = "hwmin=1.5 " + std::string(1190, 'd');
    p.total = 0;
    const std::string whole = buildFfw(p);
    const size_t idEnd = 48 + p.id.size(), descriptionEnd = idEnd + 12 + p.description.size(),
                 versionEnd = descriptionEnd + 12 + p.version.size();
    ASSERT_EQ(whole.size(), versionEnd + 20);
    ASSERT_EQ(read(whole), 1);
    for (size_t size = 1024; size < whole.size(); ++size) {
        const int expected = size < descriptionEnd ? -103 : size < versionEnd ? -104 : -105;
        ASSERT_EQ(read(whole.substr(0, size)), expected) << size << " bytes";
        ASSERT_EQ(image, nullptr);
    }
    // A wrong length that still fits is found one section later, because the next tag is then
    // sought in the wrong place. A version length of 8 instead of 4 swallows PRGM and gives -105.
    const struct {
        const char* what;
        size_t at;
        std::string length;
        int code;
    } cases[] = {
        {"identification past the end", 40, "FFFFFFFF", -102},
        {"identification to the end", 40, hex8(whole.size() - 48), -103},
        {"identification a byte long", 40, hex8(p.id.size() + 1), -103},
        {"identification not hex", 40, "zzzzzzzz", -103},
        {"description past the end", idEnd + 4, "7FFFFFFF", -103},
        {"description a byte short", idEnd + 4, hex8(p.description.size() - 1), -104},
        {"version past the end", descriptionEnd + 4, "FFFFFFF0", -104},
        {"version over the program tag", descriptionEnd + 4, hex8(p.version.size() + 4), -105},
    };
    for (const auto& c : cases) {
        std::string bytes = whole;
        bytes.replace(c.at, 8, c.length);
        EXPECT_EQ(read(bytes), c.code) << c.what;
        EXPECT_EQ(image, nullptr) << c.what;
        // The identification is stored before the later sections are checked, so it stays in the
        // record even when the read fails there.
        EXPECT_EQ(info.Identification == nullptr, c.code == -102) << c.what;
    }
}

// Three fields are too few and give the defaults RS232 and UNKNOWN. The number is taken from a
// fifth field beginning with M, so X12 gives 0, and the interface is cut to 15 characters.
TEST_F(Ffw, IdentificationFields) {
    const struct {
        const char* id;
        const char* iface;
        const char* id1;
        int m;
    } cases[] = {
        {"USB_A_B", "RS232", "UNKNOWN", 0},
        {"USB A  B C", "USB", "A", 0},
        {"USB_A_B_C_X12", "USB", "A", 0},
        {"USB_A_B_C_M7", "USB", "A", 7},
        {"INTERFACE-LONGER-THAN-FIFTEEN_A_B_C", "INTERFACE-LONGE", "A", 0},
    };
    for (const auto& c : cases) {
        FfwParts p;
        p.id = c.id;
        ASSERT_EQ(read(buildFfw(p)), 1) << c.id;
        EXPECT_STREQ(info.Interface, c.iface) << c.id;
        EXPECT_STREQ(info.Id1, c.id1) << c.id;
        EXPECT_EQ(info.MNumber, c.m) << c.id;
    }
}

TEST_F(Ffw, ReuseFreesTheEarlierImageAndTexts) {
    ASSERT_EQ(read(buildFfw(FfwParts{})), 1);
    EXPECT_EQ(info.MNumber, 12);
    FfwParts p;
    p.id = "USB_A_B_C";
    ASSERT_EQ(read(buildFfw(p)), 1); // LeakSanitizer sees the first image and texts freed
    EXPECT_EQ(info.MNumber, 0) << "nothing carries over";
    void* foreign = &info; // not an image of ours: left alone
    void* passed = foreign;
    EXPECT_EQ(readFFW(nullptr, &info, &passed), -18);
    EXPECT_EQ(passed, nullptr);
}

TEST_F(Ffw, NewRecordWithGarbagePointers) {
    // A successful read sets Magic to CQ_FFW_MAGIC; this fill overwrites that field together with
    // the pointers.
    memset(&info, 0xA5, sizeof info); // never prepared: its pointers are not freed
    FfwParts p;
    p.tags[0] = "NOPE";
    EXPECT_EQ(read(buildFfw(p)), -101);
    EXPECT_EQ(info.Identification, nullptr);
}

TEST_F(Ffw, NumbersIgnoreTheProcessLocale) {
    // Both locales write a decimal comma, so a conversion that follows the locale would stop at
    // the point and read 1.5 as 1.
    if (!setlocale(LC_NUMERIC, "de_DE.UTF-8") && !setlocale(LC_NUMERIC, "fr_FR.UTF-8")) GTEST_SKIP();
    ASSERT_EQ(read(buildFfw(FfwParts{})), 1);
    setlocale(LC_NUMERIC, "C");
    EXPECT_DOUBLE_EQ(info.HwMin, 1.5);
}

TEST(FfwText, Table) {
    EXPECT_STREQ(getErrorTextFFW(-200), "File too short in - readFFW() -");
    EXPECT_STREQ(getErrorTextFFW(-18), "Bad argument 1 in call to - readFFW() -");
    EXPECT_STREQ(getErrorTextFFW(-19), "Bad argument 2 in call to - readFFW() -");
    EXPECT_STREQ(getErrorTextFFW(-20), "Bad argument 3 in call to - readFFW() -");
    EXPECT_STREQ(getErrorTextFFW(-4), "Memory Allocation Error in - getFile() -");
    EXPECT_STREQ(getErrorTextFFW(-3), "File Read Error in - getFile() -");
    EXPECT_STREQ(getErrorTextFFW(-2), "File Open Error in - getFile() -");
    EXPECT_STREQ(getErrorTextFFW(-7), "Unknown Error -7 in - readFFW() -");
    // Reading stops at the first character that is not a hexadecimal digit, and both letter cases
    // count.
    EXPECT_EQ(hexField("1aF0zz", 6), 0x1AF0u);
    EXPECT_EQ(hexField("00000010", 8), 16u);
}

} // namespace
