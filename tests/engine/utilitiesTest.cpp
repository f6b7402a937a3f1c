/*
 * Pins the results of the engine's small helpers with fixed inputs: unit conversion, whole-file
 * reads and writes, row and text reversal, the endorsement text, memory offsets and device flags.
 * The conversion, row and endorsement tests depend on nothing but their arguments, and the file
 * tests work in a temporary folder of their own. The last two go through process-wide settings, so
 * the order of calls inside them is part of what they check.
 */
#include "allocator.h"
#include "deviceInfo.h"
#include "tempDir.h"
#include "utilities.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(Conversions, Table) {
    // Pixel counts lose their fraction, then go to the nearest multiple of 8: 100 * 200 / 25.4 =
    // 787.4, 787, 784.
    EXPECT_EQ(mmtopix(100, 200), 784);
    EXPECT_EQ(mmtopix(0, 200), 0);
    // The values for 254 fit a resolution counted as 314 pixels per inch: 10 * 314 / 25.4 = 123.6,
    // 123, 120. The same holds for 314 pixels giving 25.4 mm below.
    EXPECT_EQ(mmtopix(10, 254), 120);
    EXPECT_EQ(mmtopix(10, 300), 120); // 118.1 -> 118 -> 120
    EXPECT_EQ(pixtomm(1600, 200), 203);
    EXPECT_EQ(pixtomm(100, 100), 25);
    EXPECT_EQ(pixtomm(314, 254), 25);
    EXPECT_EQ(pixtomm(5, 0), 0) << "no division by zero";
    EXPECT_EQ(mmftopix(12.5, 200), 96); // 98.4 -> 98 -> 96
    EXPECT_DOUBLE_EQ(pixtommf(200, 200), 25.4);
    EXPECT_DOUBLE_EQ(pixtommf(314, 254), 25.4);
}

TEST(Files, RoundTripIsByteExact) {
    cqtest::TempDir dir;
    // The explicit length keeps the NUL and the byte after it. CR LF and 0x1A are bytes that a
    // text-mode file could translate or take as its end.
    const std::string bytes("a\r\nb\x1a\0c", 7);
    EXPECT_EQ(putFile(dir.file("f.bin").c_str(), bytes.data(), int64_t(bytes.size())), 7);
    uint8_t* buffer = reinterpret_cast<uint8_t*>(1);
    ASSERT_EQ(getFile(dir.file("f.bin").c_str(), &buffer), 7);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 7), bytes);
    Lfree(buffer);
}

TEST(Files, Errors) {
    cqtest::TempDir dir;
    const char data[] = "x";
    EXPECT_EQ(putFile(nullptr, data, 1), -1);
    EXPECT_EQ(putFile(dir.file("a").c_str(), nullptr, 1), -2);
    EXPECT_EQ(putFile(dir.file("a").c_str(), data, 0), -3);
    EXPECT_EQ(putFile("", data, 1), -11);
    EXPECT_EQ(putFile(dir.file("no/such/a").c_str(), data, 1), -4);
    // A pointer preset to a non-null value shows that the failing call itself clears it.
    uint8_t* buffer = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(getFile(dir.file("missing").c_str(), &buffer), -1);
    EXPECT_EQ(buffer, nullptr);
    buffer = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(getFile(dir.path().c_str(), &buffer), -2) << "a folder";
    EXPECT_EQ(buffer, nullptr) << "nothing to free on a failure";
}

TEST(Rows, FlipAndReverse) {
    const uint8_t rows[] = {1, 2, 3, 4, 5, 6};
    uint8_t out[6];
    EXPECT_EQ(flipRows(rows, out, 2, 3), 1);
    // Rows of 2 bytes change places from top to bottom, while the bytes within a row keep their
    // order.
    const uint8_t expected[] = {5, 6, 3, 4, 1, 2};
    EXPECT_EQ(memcmp(out, expected, 6), 0);
    EXPECT_EQ(flipRows(nullptr, out, 2, 3), -1);
    char rev[8];
    strReverse("abc", rev);
    EXPECT_STREQ(rev, "cba");
    // The buffer still holds "cba", so an empty result proves that the end mark is written for
    // empty input too.
    strReverse("", rev);
    EXPECT_STREQ(rev, "");
}

// Result 1 means the number was printed into the text, 0 that the text was copied as it stands,
// cut to the buffer if need be. Two conversions, or one of another type, count as plain text.
TEST(Endorsement, CheckedFormatter) {
    const struct {
        const char* text;
        int result;
        const char* expected;
    } cases[] = {
        {"%06d", 1, "000042"},           {"No. %d%%", 1, "No. 42%"},   {"PAID", 0, "PAID"},
        {"%s", 0, "%s"},                 {"%n%n", 0, "%n%n"},          {"%d%d", 0, "%d%d"},
        {"%08.2f", 0, "%08.2f"},         {"", 0, ""},
    };
    for (const auto& c : cases) {
        char out[kEndorsementSize];
        EXPECT_EQ(formatEndorserText(c.text, out, 42), c.result) << c.text;
        EXPECT_STREQ(out, c.expected) << c.text;
    }
    char out[kEndorsementSize];
    std::string longText(200, 'e');
    EXPECT_EQ(formatEndorserText(longText.c_str(), out, 1), 0);
    EXPECT_EQ(strlen(out), kEndorsementSize - 1);
    std::string longPattern = std::string(100, 'p') + "%d";
    EXPECT_EQ(formatEndorserText(longPattern.c_str(), out, 1), 0) << "a result that does not fit is not printed";
    EXPECT_EQ(strlen(out), kEndorsementSize - 1);
}

// Expects that nothing in the process has set the configuration before. Steps are 6 MiB (6291456
// bytes): configuration 1 starts them at argument 1, configuration 2 at argument 0, so argument 2
// gives 6 MiB and 12 MiB.
TEST(MemoryConfiguration, OffsetsAndFlags) {
    EXPECT_EQ(cqMemConfig(), 1) << "unset counts as 1";
    EXPECT_EQ(memOffset(2), 6291456);
    EXPECT_EQ(cqSetMemConfig(3), -1);
    EXPECT_EQ(cqMemConfig(), 1);
    EXPECT_EQ(cqSetMemConfig(2), 1);
    EXPECT_EQ(memOffset(0), 0);
    EXPECT_EQ(memOffset(1), 6291456);
    EXPECT_EQ(memOffset(2), 12582912);
    // The setting outlives the test, so it goes back to 1.
    cqSetMemConfig(1);
    EXPECT_EQ(memOffset(1), 0);
}

TEST(Flags, GrayScaleHoldAndBadge) {
    deviceInfo().capabilities = 0;
    EXPECT_EQ(cqGrayScale(1), 1);
    EXPECT_EQ(cqGrayScale(-1), 1) << "a negative value only asks";
    deviceInfo().capabilities = kCapabilityOcrCamera;
    EXPECT_EQ(cqGrayScale(1), 0) << "never on scanners with the OCR camera";
    deviceInfo().capabilities = 0;
    // Still 0 with the capability gone: the call above stored 0 instead of only hiding the flag.
    EXPECT_EQ(cqGrayScale(-1), 0);
    EXPECT_EQ(cqHoldCountDown(1), 0);
    EXPECT_EQ(cqHoldCountDown(0), 1);
    EXPECT_EQ(cqIsCodelineBadge(), 0);
    int window;
    EXPECT_EQ(tellListWin(&window), 1);
    EXPECT_EQ(deviceInfo().listWindow.load(), &window);
}

} // namespace
