/*
 * Checks the byte conversions against literal results and the line-count rounding against tables
 * of cases. In the tables a kept count goes in together with the margins before and after it, and
 * both margins come back changed through references, so each case starts from fresh copies.
 */
#include "keptLines.h"
#include "pixelConversion.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(Conversion, SixteenLevelUnpacking) {
    // The low half of each byte comes out first, and a level n becomes 255 - 16 * n: 0x1F gives 15
    // for F, then 239 for 1.
    const Bytes packed = {0x1F, 0x00, 0xFF, 0xF0, 0x0F};
    Bytes out(10, 0xEE);
    unpack16(packed.data(), uint32_t(packed.size()), out.data());
    EXPECT_EQ(out, (Bytes{15, 239, 255, 255, 15, 15, 255, 15, 15, 255}));
}

TEST(Conversion, Inversion) {
    Bytes data = {0, 1, 128, 254, 255};
    invertBytes(data.data(), uint32_t(data.size()));
    EXPECT_EQ(data, (Bytes{255, 254, 127, 1, 0}));
}

TEST(KeptLines, Alignment) {
    struct Case {
        int kept, start, end;
        uint16_t flags;
        int lines, newStart, newEnd;
    } cases[] = {
        {1001, 0, 0, 0, 1000, 0, 1},
        {1001, 0, 0, 0x2000, 1000, 0, 1},
        {1003, 5, 5, 0x4000, 1000, 6, 7},
        {1003, 5, 5, 0x4000 | 0x1000, 1000, 5, 8},
        {1003, 5, 5, 0x4000 | 0x800, 1000, 8, 5},
        {1002, 10, 10, 0, 1000, 11, 11},
        {1003, 10, 10, 0, 1004, 10, 9},
        {1003, 0, 0, 0x2000, 1000, 1, 2},
        {1000, 4, 4, 0x400, 992, 8, 8},
        {1000, 3, 3, 0x200, 1000, 3, 3},
        {1005, 2, 9, 0x200 | 0x1000, 1008, 2, 6},
        {1005, 9, 2, 0x200 | 0x800, 1008, 6, 2},
        {1005, 0, 2, 0x200 | 0x1000, 1000, 0, 7},
    };
    // With no flags the count goes to the nearest multiple of 4, and 1002, halfway, goes down. In
    // the last case 1005 would grow to 1008, but the end margin has only 2 of the 3 lines needed,
    // so it drops to 1000 and the end becomes 2 + 5 = 7.
    for (const Case& c : cases) {
        int s = c.start, e = c.end;
        const int lines = alignKeptLines(c.kept, s, e, c.flags);
        EXPECT_EQ(lines, c.lines) << c.kept << " flags " << c.flags;
        EXPECT_EQ(s, c.newStart) << c.kept << " flags " << c.flags;
        EXPECT_EQ(e, c.newEnd) << c.kept << " flags " << c.flags;
        // Lines only move between the kept part and the margins; their sum must not change.
        EXPECT_EQ(s + lines + e, c.start + c.kept + c.end);
    }
}

// Margins that leave no lines, and alignments that would keep none, keep the side whole instead of a
// count of zero or below.
TEST(KeptLines, NeverZeroOrNegative) {
    struct Case {
        int total, start, end;
        uint16_t flags;
        int lines, newStart, newEnd;
    } cases[] = {
        {1000, 600, 500, 0, 1000, 0, 0},    {1000, 999, 1, 0, 1000, 0, 0},      {1000, -1, -1, 0, 1000, 0, 0},
        {3, 0, 0, 0x4000, 3, 0, 0},         {3, 0, 0, 0x2000, 3, 0, 0},         {1, 0, 0, 0x400, 1, 0, 0},
        {1000, 300, 200, 0, 500, 300, 200}, {1001, 299, 200, 0, 500, 300, 201}, {0, 5, 5, 0, 0, 0, 0},
    };
    // An ordinary case still rounds: 1001 - 299 - 200 = 502 becomes 500, and each margin takes one
    // line.
    for (const Case& c : cases) {
        int s = c.start, e = c.end;
        const int lines = cutKeptLines(c.total, s, e, c.flags);
        EXPECT_EQ(lines, c.lines) << c.total << ": " << c.start << "/" << c.end;
        EXPECT_EQ(s, c.newStart) << c.total << ": " << c.start << "/" << c.end;
        EXPECT_EQ(e, c.newEnd) << c.total << ": " << c.start << "/" << c.end;
    }
}

} // namespace
