// The legacy image blocks: constructors, the plane painters against a plain reading of their tables, the
// converters, and the tone tables behind the grey painters.
#include "legacyBlocks.h"
#include "toneTables.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Frees a block through dibBlockFree when its unique_ptr goes out of scope, so a block is released
// even when an ASSERT leaves the test early. unique_ptr does not call its deleter for null, so a
// constructor that refuses and returns null can be held the same way.
struct BlockFree {
    void operator()(DibBlock* b) const { dibBlockFree(b); }
};
using Block = std::unique_ptr<DibBlock, BlockFree>;

// Copies the four bytes out instead of casting the pointer, as the header is an array of bytes
// with no promised alignment. The position is a byte offset into the bitmap header: 20 is the
// image size, 24 and 28 the two densities.
int32_t headerInt(const DibBlock* b, size_t at) {
    int32_t v;
    std::memcpy(&v, b->header + at, 4);
    return v;
}

// S raw lines of R values: value(line, position).
Bytes rawPacket(uint32_t r, uint32_t s, const std::function<uint8_t(uint32_t, uint32_t)>& value) {
    Bytes raw(size_t(r) * s);
    for (uint32_t l = 0; l < s; ++l)
        for (uint32_t y = 0; y < r; ++y)
            raw[size_t(l) * r + y] = value(l, y);
    return raw;
}

// Builds the table on the first call and keeps it in static storage, so the pointer stays valid
// for the whole run and all callers share one table. The tests read it and must not write to it.
const uint16_t* greyTable() {
    static LegacyGreyTable t;
    static bool made = false;
    if (!made) {
        uint8_t ramp[kRampEntries];
        fillRamp(ramp, kRampEntries);
        buildLegacyGreyTable(ramp, t);
        made = true;
    }
    return t;
}

// Rows are stepped by the padded stride, not by the width, and y counts rows as stored. The byte
// argument picks the channel of a 24-bit pixel: 0 blue, 1 green, 2 red. It needs 8 or 24 bits,
// since a 1-bit depth would make bpp zero.
uint8_t pixel(const DibBlock* b, int x, int y, int byte = 0) {
    const int bpp = dibBlockBits(b) / 8;
    return dibBlockPixels(b)[size_t(y) * dibBlockStride(b) + size_t(x) * bpp + byte];
}

// The packet has R = 10, S = 5 and a skip of 2, which leaves 8 rows. Five raw lines become 3 * 5 /
// 2 = 7 columns in the grey and 100 dpi blocks and 3 * 5 = 15 at 200 dpi colour. Strides round up
// to four bytes: 7 to 8, 45 to 48 and 21 to 24.
TEST(LegacyBlocks, ConstructorsSizeTheirBlocksFromThePacket) {
    struct Case {
        DibBlock* (*make)(int32_t, int32_t, int32_t);
        int32_t width, bits, stride, ppm;
    } cases[] = {{newBlockGrey200, 7, 8, 8, kPixelsPerMetre200},
                 {newBlockRgb200, 15, 24, 48, kPixelsPerMetre200},
                 {newBlockRgb100, 7, 24, 24, kPixelsPerMetre100}};
    for (const Case& c : cases) {
        Block b(c.make(10, 5, 2));
        ASSERT_TRUE(b);
        EXPECT_EQ(dibBlockWidth(b.get()), c.width);
        EXPECT_EQ(dibBlockHeight(b.get()), 8) << "R less the lines skipped";
        EXPECT_EQ(dibBlockBits(b.get()), c.bits);
        EXPECT_EQ(headerInt(b.get(), 20), c.stride * 8) << "image size";
        EXPECT_EQ(headerInt(b.get(), 24), c.ppm);
        EXPECT_EQ(headerInt(b.get(), 28), c.ppm);
        EXPECT_EQ(dibBlockWord(b.get(), kDibStrideWord), uint32_t(c.stride));
        // The block remembers R and S of its packet, R still including the skipped lines. The
        // painters receive just a pointer and a length.
        EXPECT_EQ(dibBlockWord(b.get(), kDibRawLengthWord), 10u);
        EXPECT_EQ(dibBlockWord(b.get(), kDibRawCountWord), 5u);
        // Palette entries take four bytes each after the 40-byte header, so this reads the second
        // byte of entry 200.
        if (c.bits == 8) {
            EXPECT_EQ(b->header[40 + 4 * 200 + 1], 200) << "grey palette";
        }
    }
    EXPECT_FALSE(newBlockGrey200(10, 5, 10)) << "nothing left after the skip";
    EXPECT_FALSE(newBlockRgb200(0, 5, 0));
}

// With zero input a table entry holds 255 / 3 = 85 in its high byte and 255 / 6 = 42 in its low
// byte. A plane thus writes 85, 42 + 42 = 84, 85 per group of three columns. Inner columns get 84
// from one plane and 85 from the two others, which makes 254. The first and last columns get three
// times 85, which makes 255.
TEST(LegacyBlocks, GreyPlanesAddUpToOneImage) {
    const Bytes zeros(6 * 4, 0);
    Block b(newBlockGrey200(4, 6, 0));
    ASSERT_TRUE(b);
    // Plane 1 is checked before the other two are painted, because the painters add into the same
    // bytes and its own pattern could not be seen afterwards.
    addGreyPlane1Front(b.get(), zeros.data(), zeros.size(), greyTable());
    const uint8_t alone[9] = {85, 84, 85, 85, 84, 85, 85, 84, 85};
    for (int x = 0; x < 9; ++x) EXPECT_EQ(pixel(b.get(), x, 3), alone[x]) << x;
    addGreyPlane0Front(b.get(), zeros.data(), zeros.size(), greyTable());
    addGreyPlane2Front(b.get(), zeros.data(), zeros.size(), greyTable());
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(pixel(b.get(), 0, y), 255);
        for (int x = 1; x < 8; ++x) EXPECT_EQ(pixel(b.get(), x, y), 254) << x;
        EXPECT_EQ(pixel(b.get(), 8, y), 255) << "an even S ends with three high bytes in the last column";
    }
    // The back side's phases are the front's with planes 0 and 2 exchanged.
    Block back(newBlockGrey200(4, 6, 0));
    addGreyPlane0Back(back.get(), zeros.data(), zeros.size(), greyTable());
    addGreyPlane1Back(back.get(), zeros.data(), zeros.size(), greyTable());
    addGreyPlane2Back(back.get(), zeros.data(), zeros.size(), greyTable());
    // Compares whole rows of 12 bytes, 9 pixels and 3 of padding, so the padding must match as
    // well. Front and back read the raw lines in opposite order, which does not show here because
    // all lines are alike. The column phases are what is compared.
    EXPECT_EQ(0, std::memcmp(dibBlockPixels(back.get()), dibBlockPixels(b.get()), 12 * 4));
}

TEST(LegacyBlocks, GreyPhasesAtTheEndOfOddAndEvenRows) {
    // Raw line l holds 3 (l + 1): contributions differ per line, so each column shows which line it took.
    auto lineValue = [](uint32_t l, uint32_t) { return uint8_t(255 - 6 * (l + 1)); };
    const uint16_t* t = greyTable();
    auto hi = [&](int k, int s) { return uint8_t(t[255 - 6 * (s - k)] >> 8); }; // front: line S-1-k
    auto lo = [&](int k, int s) { return uint8_t(t[255 - 6 * (s - k)] & 0xFF); };
    // Five lines give 7 columns and six give 9, so the groups of the three phases end differently
    // at the right edge. R is 1, so row 0 holds the whole result.
    for (int s : {5, 6}) {
        SCOPED_TRACE(s);
        const Bytes raw = rawPacket(1, uint32_t(s), lineValue);
        Block one(newBlockGrey200(1, s, 0)), two(newBlockGrey200(1, s, 0)), zero(newBlockGrey200(1, s, 0));
        addGreyPlane1Front(one.get(), raw.data(), raw.size(), t);
        addGreyPlane2Front(two.get(), raw.data(), raw.size(), t);
        addGreyPlane0Front(zero.get(), raw.data(), raw.size(), t);
        const int w = dibBlockWidth(one.get());
        // Phase one: groups at 0, 3, ...; an odd S ends with the last line's high byte alone.
        Bytes want1(size_t(w), 0), want2(size_t(w), 0), want0(size_t(w), 0);
        int x = 0, k = 0;
        // The bound w - 2 lets the loop run while a whole group of three still fits. For s = 5 it
        // writes columns 0 to 5 and leaves x = 6, k = 4 for the odd ending. For s = 6 it fills all
        // 9 columns.
        for (; x < w - 2; x += 3, k += 2)
            want1[x] = hi(k, s), want1[x + 1] = uint8_t(lo(k, s) + lo(k + 1, s)), want1[x + 2] = hi(k + 1, s);
        if (s % 2) want1[x] = hi(k, s);
        // This phase starts with a lone high byte of step 0, which shifts its groups to columns 1,
        // 4 and so on. With s = 5 they end exactly at column 6. With s = 6 columns 7 and 8 remain,
        // and both take the high byte of step 5.
        want2[0] = hi(0, s);
        for (x = 1, k = 1; x < w - 2; x += 3, k += 2)
            want2[x] = hi(k, s), want2[x + 1] = uint8_t(lo(k, s) + lo(k + 1, s)), want2[x + 2] = hi(k + 1, s);
        if (s % 2 == 0) want2[x] = hi(k, s), want2[x + 1] = hi(k, s);
        // Here the first two columns share step 0 and the groups start at column 2. With s = 6
        // column 8 remains and takes the high byte of step 5. With s = 5 columns 5 and 6 remain:
        // the high byte of step 3, then the low bytes of steps 3 and 4 added.
        want0[0] = want0[1] = hi(0, s);
        for (x = 2, k = 1; x < w - 2; x += 3, k += 2)
            want0[x] = hi(k, s), want0[x + 1] = uint8_t(lo(k, s) + lo(k + 1, s)), want0[x + 2] = hi(k + 1, s);
        want0[x] = hi(k, s);
        if (s % 2) want0[x + 1] = uint8_t(lo(k, s) + lo(k + 1, s));
        for (int i = 0; i < w; ++i) {
            EXPECT_EQ(pixel(one.get(), i, 0), want1[i]) << "plane 1, column " << i;
            EXPECT_EQ(pixel(two.get(), i, 0), want2[i]) << "plane 2, column " << i;
            EXPECT_EQ(pixel(zero.get(), i, 0), want0[i]) << "plane 0, column " << i;
        }
        if (s == 5) {
            EXPECT_NE(pixel(one.get(), 6, 0), 0) << "seven columns painted";
        }
    }
}

// The two halves hold different constants, and both bytes of an entry are alike, so a pixel in
// column 0 tells which half was read. With 420 rows and no skip, both sides of the switch at row
// 416 lie in one block.
TEST(LegacyBlocks, Row416TakesTheSecondHalfOfTheTable) {
    LegacyGreyTable t;
    for (int i = 0; i < 512; ++i) t[i] = i < 256 ? 0x0101 : 0x0202;
    const Bytes raw(420 * 2, 0);
    Block b(newBlockGrey200(420, 2, 0));
    addGreyPlane1Back(b.get(), raw.data(), raw.size(), t);
    EXPECT_EQ(pixel(b.get(), 0, 415), 1);
    EXPECT_EQ(pixel(b.get(), 0, 416), 2);
}

// The colour painters against their tables: raw line l holds a value of its own at every position.
using Painter = void (*)(DibBlock*, const uint8_t*, size_t);
uint8_t lineValue(uint32_t l) {
    return uint8_t(10 + 20 * l);
}

TEST(LegacyBlocks, ColourPaintersAt200TakeTheirNeighbourLines) {
    constexpr int S = 4;
    // Pixel 3j + i takes line L(j + offset[i]); at the first and last group the edge pattern instead.
    struct Case {
        Painter paint;
        int byte;
        bool front;
        int offset[3];
        bool firstIsEdge, lastIsEdge;
    } cases[] = {{buildRgb200Plane2Front, 0, true, {0, 0, 0}, false, false},
                 {buildRgb200Plane1Front, 1, true, {-1, 0, 0}, true, false},
                 {buildRgb200Plane0Front, 2, true, {-1, -1, 0}, true, false},
                 {buildRgb200Plane0Back, 2, false, {0, 1, 1}, false, true},
                 {buildRgb200Plane1Back, 1, false, {0, 0, 1}, false, true},
                 {buildRgb200Plane2Back, 0, false, {0, 0, 0}, false, false}};
    const Bytes raw = rawPacket(3, S, [](uint32_t l, uint32_t) { return lineValue(l); });
    for (const Case& c : cases) {
        Block b(newBlockRgb200(3, S, 0));
        c.paint(b.get(), raw.data(), raw.size());
        for (int j = 0; j < S; ++j)
            for (int i = 0; i < 3; ++i) {
                // An offset of -1 at the first group or +1 at the last would point outside the S
                // raw lines. Those groups use their own line for all three pixels instead.
                const bool edge = (j == 0 && c.firstIsEdge) || (j == S - 1 && c.lastIsEdge);
                const int k = j + (edge ? 0 : c.offset[i]);
                const int line = c.front ? S - 1 - k : k;
                for (int y = 0; y < 3; ++y)
                    ASSERT_EQ(pixel(b.get(), 3 * j + i, y, c.byte), 255 - lineValue(uint32_t(line)))
                        << "painter " << (&c - cases) << " group " << j << " pixel " << i;
                // A painter may touch its own channel alone, as three of them share one block and
                // a later one must not spoil what an earlier one wrote.
                for (int other = 0; other < 3; ++other)
                    if (other != c.byte) {
                        ASSERT_EQ(pixel(b.get(), 3 * j + i, 0, other), 0);
                    }
            }
    }
}

TEST(LegacyBlocks, ColourPaintersAt100MakeThreePixelsOfTwoLines) {
    constexpr int S = 5; // odd: the last raw line stays unused
    // Sources: 'a', 'b' of the group, 'p' b of the previous group, 'n' a of the next; edge pattern at
    // group 0 (front plane 0) or the last group (back plane 0).
    struct Case {
        Painter paint;
        int byte;
        bool front;
        const char* pattern;
        const char* edge;
        bool edgeFirst;
    } cases[] = {{buildRgb100Plane2Front, 0, true, "abb", "abb", true},
                 {buildRgb100Plane1Front, 1, true, "aab", "aab", true},
                 {buildRgb100Plane0Front, 2, true, "pab", "bbb", true},
                 {buildRgb100Plane0Back, 2, false, "abn", "aaa", false},
                 {buildRgb100Plane1Back, 1, false, "abb", "abb", false},
                 {buildRgb100Plane2Back, 0, false, "aab", "aab", false}};
    const Bytes raw = rawPacket(2, S, [](uint32_t l, uint32_t) { return lineValue(l); });
    const int groups = (3 * S / 2) / 3;
    for (const Case& c : cases) {
        Block b(newBlockRgb100(2, S, 0));
        c.paint(b.get(), raw.data(), raw.size());
        auto lineA = [&](int j) { return c.front ? 2 * groups - 1 - 2 * j : 2 * j; };
        auto lineB = [&](int j) { return c.front ? 2 * groups - 2 - 2 * j : 2 * j + 1; };
        for (int j = 0; j < groups; ++j) {
            // Plane 0 is the one that borrows from a neighbouring group, so it needs a separate
            // edge pattern: the front has no previous group at 0 and the back no next one at the
            // end. The other cases give the same pattern twice.
            const bool edge = c.edgeFirst ? j == 0 : j == groups - 1;
            const char* use = edge ? c.edge : c.pattern;
            for (int i = 0; i < 3; ++i) {
                const int line = use[i] == 'a' ? lineA(j) : use[i] == 'b' ? lineB(j) : use[i] == 'p' ? lineB(j - 1)
                                                                                                        : lineA(j + 1);
                ASSERT_EQ(pixel(b.get(), 3 * j + i, 1, c.byte), 255 - lineValue(uint32_t(line)))
                    << "painter " << (&c - cases) << " group " << j << " pixel " << i;
            }
        }
        EXPECT_EQ(pixel(b.get(), 6, 0, c.byte), 0) << "the width's last pixel belongs to no group";
    }
}

// Each call differs from its block in length, depth or presence, and a refusal must leave the
// pixels untouched. New blocks start as zeros, so the comparison after all the calls finds a byte
// painted by any of them.
TEST(LegacyBlocks, PaintersRefuseWhatDoesNotMatchTheirBlock) {
    const Bytes raw(3 * 4, 7);
    Block grey(newBlockGrey200(3, 4, 0)), colour(newBlockRgb200(3, 4, 0)), one(newBlockGrey200(3, 1, 0));
    addGreyPlane0Front(grey.get(), raw.data(), raw.size() - 1, greyTable());
    buildRgb200Plane0Back(colour.get(), raw.data(), raw.size() - 1);
    addGreyPlane0Front(one.get(), raw.data(), raw.size(), greyTable());
    addGreyPlane0Front(colour.get(), raw.data(), raw.size(), greyTable()); // a 24-bit block
    buildRgb100Plane0Front(grey.get(), raw.data(), raw.size());             // an 8-bit block
    // Nothing can be compared for a null block; the call just has to return.
    buildRgb200Plane1Front(nullptr, raw.data(), raw.size());
    // Sized for the colour block, 36 bytes times 3 rows. The grey block with its stride of 8 needs
    // 24 of these bytes, so one buffer serves both comparisons.
    const Bytes zero(dibBlockStride(colour.get()) * 3, 0);
    EXPECT_EQ(0, std::memcmp(dibBlockPixels(colour.get()), zero.data(), zero.size()));
    EXPECT_EQ(0, std::memcmp(dibBlockPixels(grey.get()), zero.data(), dibBlockStride(grey.get()) * 3));
    EXPECT_EQ(pixel(one.get(), 0, 0), 0) << "a single raw line is refused";
}

// A 24-bit block whose pixel (x, y) holds blue x, green y, red x + y.
Block colourBlock(int w, int h) {
    // The three channels follow different rules, so a converter that takes the wrong one gives
    // wrong values. The values wrap at 256 in blocks wider than that. The density is set so that
    // the converters can be seen to carry it over.
    Block b(dibBlockCreate(w, h, 24));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = dibBlockPixels(b.get()) + size_t(y) * dibBlockStride(b.get()) + 3 * size_t(x);
            p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x + y);
        }
    dibBlockSetDensity(b.get(), kPixelsPerMetre100);
    return b;
}

// A case gives the expected value for a column and source row, and the map from output row to
// source row. Half height makes 7 / 2 = 3 rows out of rows 0, 2 and 4. Double height makes 14
// rows, each source row twice. Grey is the truncated mean of the channels: x = 4, y = 6 gives 20 /
// 3 = 6.
TEST(LegacyBlocks, ConvertersTakeChannelsAndRows) {
    struct Case {
        DibBlock* (*convert)(const DibBlock*);
        int height;
        int (*value)(int x, int sourceRow);
        int (*sourceRow)(int y);
    } cases[] = {
        {blockRgbToGrey, 7, [](int x, int y) { return (x + y + x + y) / 3; }, [](int y) { return y; }},
        {blockRgbToGreyHalf, 3, [](int x, int y) { return (x + y + x + y) / 3; }, [](int y) { return 2 * y; }},
        {extractRed, 7, [](int x, int y) { return x + y; }, [](int y) { return y; }},
        {extractGreen, 7, [](int, int y) { return y; }, [](int y) { return y; }},
        {extractBlue, 7, [](int x, int) { return x; }, [](int y) { return y; }},
        {extractRedHalf, 3, [](int x, int y) { return x + y; }, [](int y) { return 2 * y; }},
        {extractGreenHalf, 3, [](int, int y) { return y; }, [](int y) { return 2 * y; }},
        {extractBlueHalf, 3, [](int x, int) { return x; }, [](int y) { return 2 * y; }},
        {extractRedDouble, 14, [](int x, int y) { return x + y; }, [](int y) { return y / 2; }},
        {extractGreenDouble, 14, [](int, int y) { return y; }, [](int y) { return y / 2; }},
        {extractBlueDouble, 14, [](int x, int) { return x; }, [](int y) { return y / 2; }},
    };
    Block source = colourBlock(5, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        Block b(c.convert(source.get()));
        ASSERT_TRUE(b);
        EXPECT_EQ(dibBlockBits(b.get()), 8);
        EXPECT_EQ(dibBlockWidth(b.get()), 5);
        EXPECT_EQ(dibBlockHeight(b.get()), c.height);
        // Five 8-bit pixels pad to a stride of 8, so the image size counts 8 bytes per row.
        EXPECT_EQ(headerInt(b.get(), 20), 8 * c.height);
        EXPECT_EQ(dibBlockDensity(b.get()), kPixelsPerMetre100);
        EXPECT_EQ(dibBlockWord(b.get(), kDibStrideWord), 8u);
        EXPECT_EQ(b->header[40 + 4 * 9], 9) << "grey palette";
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < 5; ++x) ASSERT_EQ(pixel(b.get(), x, y), c.value(x, c.sourceRow(y))) << x << "," << y;
    }
    Block grey(dibBlockCreate(4, 4, 8));
    EXPECT_FALSE(extractRed(grey.get())) << "only 24-bit blocks convert";
    EXPECT_FALSE(blockRgbToGrey(nullptr));
}

// A width of 1002 needs two padding bytes to reach 1004. Green equals the source row, so the four
// row starts must read 0, 0, 1, 1.
TEST(LegacyBlocks, DoubleBlockRowsStartAtPaddedPositions) {
    Block source = colourBlock(1002, 2);
    Block b(extractGreenDouble(source.get()));
    ASSERT_TRUE(b);
    EXPECT_EQ(dibBlockStride(b.get()), 1004u);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(dibBlockPixels(b.get())[size_t(y) * 1004], y / 2) << y;
}

// A ramp falls from 255 to 0 over 256 entries and starts again at 256, so 512 entries hold two
// full runs.
TEST(ToneTables, RampsAndControlPoints) {
    uint8_t ramp[512];
    fillRamp(ramp, 512);
    EXPECT_EQ(ramp[0], 255);
    EXPECT_EQ(ramp[255], 0);
    EXPECT_EQ(ramp[256], 255);
    EXPECT_EQ(ramp[511], 0);

    uint8_t t[256];
    // The filler 0xEE marks the entries that buildToneLut leaves alone.
    std::memset(t, 0xEE, sizeof t);
    const uint8_t in[] = {0, 255}, out[] = {0, 255};
    EXPECT_EQ(buildToneLut(t, out, in, 2), 1);
    // The table is indexed from the far end: input x lands at 255 - x. A segment covers its start
    // but not its end, which is why the loop stops before 255.
    for (int x = 0; x < 255; ++x) ASSERT_EQ(t[255 - x], x);
    EXPECT_EQ(t[0], 0xEE) << "the last control point's entry keeps its value";

    // Descending: 255 - trunc(k * 255 / 100) toward zero; a segment that does not increase writes nothing.
    std::memset(t, 0xEE, sizeof t);
    // The segment from 0 to 100 descends. The next two go from 100 to 100 and from 100 to 50, so
    // neither increases and neither writes.
    const uint8_t in2[] = {0, 100, 100, 50}, out2[] = {255, 0, 7, 7};
    EXPECT_EQ(buildToneLut(t, out2, in2, 4), 1);
    EXPECT_EQ(t[255 - 1], 253) << "255 - 2.55 truncates to 253";
    // 99 * 255 / 100 = 252.45 is cut to 252 before the subtraction, which leaves 3. Cutting the
    // difference of 2.55 instead would give 2.
    EXPECT_EQ(t[255 - 99], 3);
    EXPECT_EQ(t[255 - 100], 0xEE);
    // A null table, output list and input list have return codes of their own, so a caller can
    // tell which argument was missing.
    EXPECT_EQ(buildToneLut(nullptr, out, in, 2), -1);
    EXPECT_EQ(buildToneLut(t, nullptr, in, 2), -2);
    EXPECT_EQ(buildToneLut(t, out, nullptr, 2), -3);
}

// The table inverts: raw 0 gives 85 and 42, raw 100 gives 155 / 3 = 51 and 155 / 6 = 25, and raw
// 254 already gives 0 in both bytes.
TEST(ToneTables, LegacyGreyTableHoldsBothContributions) {
    const uint16_t* t = greyTable();
    for (int r : {0, 1, 100, 254, 255}) {
        EXPECT_EQ(t[r] >> 8, (255 - r) / 3) << r;
        EXPECT_EQ(t[r] & 0xFF, (255 - r) / 6) << r;
        EXPECT_EQ(t[256 + r], t[r]) << "both halves alike";
    }
    // The shared tables are built before they are read, and their grey part must equal the one
    // made here from a ramp. The size comes from the type, since t is just a pointer.
    buildToneTables();
    EXPECT_EQ(0, std::memcmp(toneTables().grey, t, sizeof(LegacyGreyTable)));
    EXPECT_EQ(toneTables().ramps[2][256], 255);
}

} // namespace
