/*
 * Tests the Group 4 coder and decoder against each other, against libtiff and against codes
 * written out by hand. A bitmap goes through encode(), and its code through decode() or libtiff,
 * whose rows are then compared with masked(). The coder takes rows with 1 for black, while the
 * decoder writes padded bottom-up rows with 1 for white, so decode() converts them before a test
 * compares. Cut, damaged and random codes go the same way, with guard bytes behind the destination
 * to show stray writes.
 */
#include "g4Decoder.h"
#include "g4Encoder.h"
#include "g4Runs.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "binarize.h"
#include "bitonalFixtures.h"
#include "chequePictures.h"
#include "tiffMemory.h"

using cqtest::Bitmap;

namespace {

// The code of a bitmap, and its length (0 or less on failure).
struct Code {
    // This is the whole buffer, not cut to the code. Since length counts whole bytes, the last few
    // bits of a code can sit in bytes[length].
    std::vector<uint8_t> bytes;
    int length = 0;
};

Code encode(const Bitmap& b, bool bottomUp = false) {
    Code c;
    // A checkerboard codes to more than its own size, hence the ample room. The 0xEE filling shows
    // which bytes the coder left alone and lets whole buffers be compared.
    c.bytes.assign(size_t(b.stride) * b.height * 4 + 64, 0xEE);
    const int cap = int(c.bytes.size());
    c.length = bottomUp
                   ? g4EncodeBottomUp(b.width, b.height, b.stride, 200, b.bits.data(), c.bytes.data(), cap)
                   : g4EncodeTopDown(b.width, b.height, b.stride, 200, b.bits.data(), c.bytes.data(), cap);
    return c;
}

// Our decoder's output turned back into the fixture's layout: packed top-down rows, 1 black.
struct Decoded {
    int result = 0;
    std::vector<uint8_t> rows;
};

// Rows are converted after a failed decode too, so look at result before relying on them. A null
// decoder is met with EXPECT_NE and an early return, as ASSERT macros need a function that returns
// void.
Decoded decode(const uint8_t* code, size_t n, int width, int height, int fillOrder = 1) {
    const size_t stride = g4DecoderStride(width);
    // Starting from 0xA5 rather than 0 means the padding checks below pass only if the decoder
    // clears the spare bits and bytes itself, in rows that a failed decode did not reach as well.
    std::vector<uint8_t> dest(stride * height + 16, 0xA5);
    G4DecoderState* d = g4DecoderCreate(width, height, stride * height, dest.data());
    EXPECT_NE(d, nullptr);
    Decoded out;
    if (!d) return out;
    out.result = g4DecodeImage(d, code, n, height, fillOrder);
    g4DecoderFree(d);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(dest[stride * height + i], 0xA5) << "written beyond the destination";
    const size_t packed = size_t(width + 7) / 8;
    out.rows.assign(packed * height, 0);
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = dest.data() + size_t(height - 1 - y) * stride; // bottom-up
        for (size_t i = 0; i < packed; ++i)
            out.rows[y * packed + i] = uint8_t(~src[i]);
        // Inverting has turned the cleared spare bits into 1. Width 13 has 5 pixels in its last
        // byte, so 0xFF << 3, cut to 0xF8, keeps those and drops the other 3 bits.
        if (width % 8) out.rows[y * packed + packed - 1] &= uint8_t(0xFF << (8 - width % 8));
        for (size_t i = packed; i < stride; ++i)
            EXPECT_EQ(src[i], 0) << "padding bytes stay 0";
        if (width % 8) {
            EXPECT_EQ(src[packed - 1] & (0xFF >> (width % 8)), 0) << "bits beyond the width stay 0";
        }
    }
    return out;
}

// The fixture's rows with the bits beyond the width cleared, as a decoder gives them back.
std::vector<uint8_t> masked(const Bitmap& b) {
    // The last byte of a row is found by the stride, so the result matches decode()'s rows in size
    // only while the stride is (width + 7) / 8.
    std::vector<uint8_t> v = b.bits;
    if (b.width % 8)
        for (int y = 0; y < b.height; ++y)
            v[size_t(y) * b.stride + b.stride - 1] &= uint8_t(0xFF << (8 - b.width % 8));
    return v;
}

std::string bitString(const uint8_t* p, int bits) {
    std::string s;
    for (int i = 0; i < bits; ++i)
        s += char('0' + (p[i / 8] >> (7 - i % 8) & 1));
    return s;
}

// Bits written as text; spaces only separate the codes.
std::string bits(const std::string& text) {
    std::string s;
    for (char c : text)
        if (c != ' ') s += c;
    return s;
}

// Spare bits of the last byte stay 0 and look like code to the decoder: 12 characters become 2
// bytes, so 4 zero bits follow the text.
std::vector<uint8_t> fromBits(const std::string& text) {
    const std::string s = bits(text);
    std::vector<uint8_t> v((s.size() + 7) / 8, 0);
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '1') v[i / 8] |= uint8_t(0x80 >> (i % 8));
    return v;
}

const std::string kEnd = "0000000000010 0000000000010"; // two end codes

std::vector<Bitmap> fixtures() {
    std::vector<Bitmap> v;
    for (int w : {1, 7, 8, 9, 13, 64, 203})
        v.push_back(cqtest::allWhite(w, 5));
    for (int w : {1, 7, 8, 11, 100})
        v.push_back(cqtest::allBlack(w, 4));
    v.push_back(cqtest::singlePixel(1, 1, 0, 0));
    v.push_back(cqtest::singlePixel(17, 9, 0, 0));
    v.push_back(cqtest::singlePixel(17, 9, 16, 8));
    v.push_back(cqtest::singlePixel(40, 3, 21, 1));
    for (int p : {1, 2, 3, 4, 5, 9})
        v.push_back(cqtest::stripes(83, 6, p));
    v.push_back(cqtest::checkerboard(35, 12));
    v.push_back(cqtest::everyRun(3000, 2700));
    // Positions beyond 16 bits, runs of several 2560 make-up codes.
    Bitmap wide("wide rows", 40000, 3);
    // The ranges are half open. Row 0 starts with 33000 white pixels: twelve make-up codes of 2560
    // cover 30720, and smaller codes take the other 2280.
    wide.fill(33000, 0, 33010, 3);
    wide.fill(39990, 1, 40000, 2);
    v.push_back(wide);
    v.push_back(cqtest::textPage(1700, 800));
    v.push_back(cqtest::textPage(301, 97, 3));
    // Cheque-like pictures binarised by each method: dense, speckled rows.
    const uint32_t methods[][2] = {{0, 128}, {1, 30}, {2, 20}};
    for (unsigned seed = 1; seed <= 3; ++seed) {
        const cqtest::GreyPicture g = cqtest::chequePicture(seed == 1 ? 1150 : 577 + int(seed), 120, seed);
        for (const auto& m : methods) {
            Bitmap b("cheque " + std::to_string(seed) + " method " + std::to_string(m[0]), g.width, g.height);
            binarise(g.pixels.data(), b.bits.data(), g.width, g.height, m[0], m[1]);
            v.push_back(b);
        }
    }
    return v;
}

class G4Fixture : public ::testing::TestWithParam<Bitmap> {};

// A mistake made alike in our coder and our decoder would cancel out here; the libtiff tests that
// follow would show it.
TEST_P(G4Fixture, OurDecoderGivesBackWhatOurEncoderCoded) {
    const Bitmap& b = GetParam();
    const Code c = encode(b);
    ASSERT_GT(c.length, 0);
    const Decoded d = decode(c.bytes.data(), size_t(c.length), b.width, b.height);
    EXPECT_EQ(d.result, kG4Decoded);
    EXPECT_EQ(d.rows, masked(b));
}

TEST_P(G4Fixture, LibtiffDecodesOurCode) {
    const Bitmap& b = GetParam();
    const Code c = encode(b);
    ASSERT_GT(c.length, 0);
    const auto rows = cqtest::decodeWithLibtiff(
        cqtest::wrapG4(c.bytes.data(), size_t(c.length), b.width, b.height), b.width, b.height);
    ASSERT_FALSE(rows.empty()) << "libtiff refused the code";
    std::vector<uint8_t> got = rows;
    // The copy lends its width and stride to libtiff's rows, so that masked() clears the same
    // spare bits on both sides.
    Bitmap cmp = b;
    cmp.bits = got;
    EXPECT_EQ(masked(cmp), masked(b));
}

// libtiff's coder makes the same choice at every changing element: its code and ours agree bit for bit up
// to the end codes (ours: 000000000001 0 twice; libtiff's: 000000000001 twice).
TEST_P(G4Fixture, OurRowsCodeAsLibtiffCodesThem) {
    const Bitmap& b = GetParam();
    const Code c = encode(b);
    ASSERT_GT(c.length, 0);
    // One byte beyond length is read to get the bits of a partial last byte. The coder zero-fills
    // that byte, so the last 1 in the text belongs to the second end code and not to the 0xEE
    // filling.
    const std::string ours = bitString(c.bytes.data(), 8 * (c.length + 1));
    // Two V0 rows and the end codes make 28 bits: the last 1 is at index 26, and adding 2 steps
    // over it and the 0 after it.
    const size_t end = ours.rfind('1') + 2; // the last bit of the second end code
    ASSERT_GE(end, 26u);
    ASSERT_EQ(ours.substr(end - 26, 26), bits(kEnd));
    const auto theirs = cqtest::encodeWithLibtiff(b.bits.data(), b.width, b.height, 1);
    const std::string lib = bitString(theirs.data(), int(8 * theirs.size()));
    const size_t rows = end - 26;
    ASSERT_GE(lib.size(), rows + 24);
    size_t first = 0;
    while (first < rows && ours[first] == lib[first])
        ++first;
    EXPECT_EQ(first, rows) << "the codes part at bit " << first << " of " << rows;
    EXPECT_EQ(lib.substr(rows, 24), "000000000001000000000001");
}

// Order 2 has the bits of each byte reversed. Libtiff's end codes lack our extra 0 bits, so this
// also shows that the decoder does not depend on them.
TEST_P(G4Fixture, OurDecoderReadsLibtiffCodeInBothFillOrders) {
    const Bitmap& b = GetParam();
    for (int order : {1, 2}) {
        const auto code = cqtest::encodeWithLibtiff(b.bits.data(), b.width, b.height, order);
        ASSERT_FALSE(code.empty());
        const Decoded d = decode(code.data(), code.size(), b.width, b.height, order);
        EXPECT_EQ(d.result, kG4Decoded) << "fill order " << order;
        EXPECT_EQ(d.rows, masked(b)) << "fill order " << order;
    }
}

// Whole buffers are compared, so the partial last byte and the 0xEE bytes left behind it must
// agree too.
TEST_P(G4Fixture, BottomUpCodesTheRowReversedImageAlike) {
    const Bitmap& b = GetParam();
    const Code top = encode(b);
    const Code bottom = encode(b.flipped(), true);
    ASSERT_GT(top.length, 0);
    EXPECT_EQ(top.length, bottom.length);
    EXPECT_EQ(top.bytes, bottom.bytes);
}

INSTANTIATE_TEST_SUITE_P(Images, G4Fixture, ::testing::ValuesIn(fixtures()),
                         [](const ::testing::TestParamInfo<Bitmap>& i) {
                             // The index in front keeps the names unique, as gtest demands:
                             // "cheque 1 method 0" becomes 27_cheque_1_method_0.
                             std::string s = std::to_string(i.index) + "_" + i.param.name;
                             for (char& ch : s)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return s;
                         });

// Exact code of small cases: the bits up to and including the first end code, and the count.
struct BitCase {
    const char* name;
    Bitmap image;
    std::string bits; // rows, without the end codes
};

// The end codes are added to each expected text before the byte count is checked: the all-white
// case has 2 + 26 = 28 bits, so length is 3 and 4 bits sit in the next byte.
TEST(G4Encoder, CodesSmallImagesBitForBit) {
    Bitmap blackFirst("black first", 8, 1);
    blackFirst.set(0, 0);
    Bitmap longWhite("long white run", 2910, 1);
    longWhite.fill(2900, 0, 2910, 1);
    Bitmap pass("pass under a black span", 8, 2);
    pass.fill(1, 0, 3, 1);
    const BitCase cases[] = {
        {"all white, one V0 per row", cqtest::allWhite(3, 2), "1 1"},
        // horizontal: white 0, black 1; then V0 on the all-white reference
        {"first pixel black", blackFirst, "001 00110101 010 1"},
        // horizontal: make-up 2560, make-up 320, white 20, black 10
        {"white run of 2900", longWhite, "001 000000011111 00110110 0001000 0000100"},
        // row 0: horizontal white 1, black 2, then V0; row 1: pass over the span, then V0
        {"pass mode", pass, "001 000111 11 1 0001 1"},
    };
    for (const BitCase& c : cases) {
        const Code code = encode(c.image);
        // This has to come before the next line, where the local variable bits hides the function
        // of that name.
        const std::string want = bits(c.bits + kEnd);
        const int bits = int(want.size());
        EXPECT_EQ(code.length, bits / 8) << c.name << ": whole bytes only";
        EXPECT_EQ(bitString(code.bytes.data(), bits), want) << c.name;
        if (bits % 8) {
            EXPECT_EQ(code.bytes[size_t(bits) / 8] & (0xFF >> (bits % 8)), 0) << c.name << ": zero-filled";
        }
    }
}

// Tries the capacities from 1 up to the first that suffices. A refused call may have filled bytes
// below cap, so only those from cap on are checked against 0xEE.
TEST(G4Encoder, NeverWritesBeyondTheCapacity) {
    for (const Bitmap& b :
         {cqtest::checkerboard(37, 9), cqtest::textPage(120, 60, 5), cqtest::allWhite(8, 1)}) {
        const Code full = encode(b);
        ASSERT_GT(full.length, 0);
        // The byte after the whole ones is written too (last bits, or zeroed ahead).
        const int needed = full.length + 1;
        for (int cap = 1; cap <= needed; ++cap) {
            std::vector<uint8_t> dst(size_t(needed) + 8, 0xEE);
            const int n = g4EncodeTopDown(b.width, b.height, b.stride, 200, b.bits.data(), dst.data(), cap);
            if (cap < needed) {
                EXPECT_EQ(n, 0) << b.name << " capacity " << cap;
            } else {
                EXPECT_EQ(n, full.length) << b.name;
                EXPECT_TRUE(std::equal(dst.begin(), dst.begin() + n, full.bytes.begin())) << b.name;
            }
            for (size_t i = size_t(cap); i < dst.size(); ++i)
                ASSERT_EQ(dst[i], 0xEE) << b.name << " capacity " << cap << ": byte " << i << " touched";
        }
    }
}

// This entry reports failure as -1, where g4EncodeTopDown returns 0. encode() has more room, so
// equal lengths show that the smaller capacity cut nothing off.
TEST(G4Encoder, ImageEntryUsesTheUncompressedSizeAsCapacity) {
    const Bitmap text = cqtest::textPage(400, 200, 11);
    std::vector<uint8_t> dst(size_t(text.stride) * text.height, 0);
    const int n = g4EncodeImage(text.bits.data(), dst.data(), text.width, text.height);
    EXPECT_GT(n, 0);
    EXPECT_EQ(n, encode(text).length);
    // A checkerboard codes to more than its own size.
    const Bitmap board = cqtest::checkerboard(64, 64);
    // The board takes 8 bytes a row, 512 in all, and the 4 bytes behind them show a write past
    // that limit.
    std::vector<uint8_t> small(size_t(board.stride) * board.height + 4, 0xEE);
    EXPECT_EQ(g4EncodeImage(board.bits.data(), small.data(), board.width, board.height), -1);
    for (size_t i = size_t(board.stride) * board.height; i < small.size(); ++i)
        EXPECT_EQ(small[i], 0xEE);
}

// The refusals have to come before a pixel is read: src has 16 bytes, and some calls name a longer
// row or no source at all.
TEST(G4Encoder, RefusesBadArguments) {
    std::vector<uint8_t> src(16, 0), dst(64, 0);
    EXPECT_EQ(g4EncodeTopDown(0, 1, 1, 200, src.data(), dst.data(), 64), 0);
    EXPECT_EQ(g4EncodeTopDown(kG4MaxWidth + 1, 1, 9000, 200, src.data(), dst.data(), 64), 0);
    EXPECT_EQ(g4EncodeTopDown(17, 1, 2, 200, src.data(), dst.data(), 64), 0) << "stride below the width";
    EXPECT_EQ(g4EncodeTopDown(8, 1, 1, 200, nullptr, dst.data(), 64), 0);
    EXPECT_EQ(g4EncodeTopDown(8, 1, 1, 200, src.data(), dst.data(), 0), 0);
    EXPECT_EQ(g4EncodeImage(src.data(), dst.data(), 0, 1), -1);
}

// The row has 112 pixels: 0 to 3 are 0, 4 to 27 are 1, 28 to 110 are 0 and 111 is 1. The guard
// byte 0xFE ends in a 0 bit, so a search for 0 from -1 finds 1 + 4 = 5 pixels. A smaller end cuts
// the run, as 28..40 does to 12.
TEST(G4Runs, CountRunsAcrossBytesAndStopAtTheEnd) {
    // A guard byte whose lowest bit is pixel -1, then the row.
    const uint8_t block[] = {0xFE, 0x0F, 0xFF, 0xFF, 0xF0, 0x00, 0x00, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
    const uint8_t* row = block + 1;
    struct Case {
        int start, end, bit, run;
    } cases[] = {
        {0, 112, 0, 4},   {4, 112, 1, 24}, {5, 112, 1, 23}, {28, 112, 0, 83}, {28, 40, 0, 12},
        {111, 112, 1, 1}, {4, 10, 1, 6},   {-1, 112, 0, 5}, {-1, 112, 1, 0},  {112, 112, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(g4FindSpan(row, c.start, c.end, c.bit) - c.start, c.run) << c.start << ".." << c.end;
    }
    // The pointer goes to the byte that holds the start, 12 / 8 = 1. The run from 12 to 27 is 16
    // long, and position 28, where it ends, lies in byte 3.
    const uint8_t* p = row + 1;
    EXPECT_EQ(g4CountRun(p, 12, 112, g4LeadingOnes.data()), 16);
    EXPECT_EQ(p, row + 3) << "points at the byte where the run ends";
}

TEST(G4Decoder, AllWhiteRowsSetBitsUpToTheWidthOnly) {
    const Bitmap b = cqtest::allWhite(45, 3);
    const Code c = encode(b);
    const size_t stride = g4DecoderStride(45);
    ASSERT_EQ(stride, 8u);
    std::vector<uint8_t> dest(stride * 3, 0x77);
    G4DecoderState* d = g4DecoderCreate(45, 3, dest.size(), dest.data());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(g4DecodeImage(d, c.bytes.data(), size_t(c.length), 3, 1), kG4Decoded);
    g4DecoderFree(d);
    for (int y = 0; y < 3; ++y) {
        const std::vector<uint8_t> row(dest.begin() + y * 8, dest.begin() + y * 8 + 8);
        EXPECT_EQ(row, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF8, 0, 0}));
    }
}

// Runs the same buffer through twice: a decoder that reversed the bytes in place would meet them
// the wrong way round on the second pass.
TEST(G4Decoder, FillOrderTwoLeavesTheCallersDataAlone) {
    const Bitmap b = cqtest::textPage(200, 60, 9);
    const Code c = encode(b);
    // Dropping the partial last byte loses at most 7 bits, which belong to the 26 bits of end
    // codes and not to a row.
    std::vector<uint8_t> reversed(c.bytes.begin(), c.bytes.begin() + c.length);
    for (uint8_t& x : reversed) {
        uint8_t r = 0;
        for (int i = 0; i < 8; ++i)
            r = uint8_t(r | ((x >> i) & 1) << (7 - i));
        x = r;
    }
    const std::vector<uint8_t> before = reversed;
    for (int pass = 0; pass < 2; ++pass) {
        const Decoded d = decode(reversed.data(), reversed.size(), b.width, b.height, 2);
        EXPECT_EQ(d.result, kG4Decoded) << "pass " << pass;
        EXPECT_EQ(d.rows, masked(b));
    }
    EXPECT_EQ(reversed, before);
}

// The decoder keeps its place between calls: the first strip fills buffer rows 0 to 23 and the
// second 24 to 63. The strips were coded separately, so the second must start from a white
// reference row and not from the strip before.
TEST(G4Decoder, StripsFillTheRowsAfterEachOtherAndNoMore) {
    const Bitmap top = cqtest::textPage(64, 40, 1);
    const Bitmap bottom = cqtest::stripes(64, 24, 3);
    const Code ct = encode(top), cb = encode(bottom);
    const size_t stride = g4DecoderStride(64);
    std::vector<uint8_t> dest(stride * 64);
    G4DecoderState* d = g4DecoderCreate(64, 64, dest.size(), dest.data());
    ASSERT_NE(d, nullptr);
    // Bottom-up: the last strip is decoded first, into the lowest rows.
    EXPECT_EQ(g4DecodeImage(d, cb.bytes.data(), size_t(cb.length), 24, 1), kG4Decoded);
    EXPECT_EQ(g4DecodeImage(d, ct.bytes.data(), size_t(ct.length), 40, 1), kG4Decoded);
    EXPECT_EQ(g4DecodeImage(d, ct.bytes.data(), size_t(ct.length), 1, 1), 0) << "no rows left";
    g4DecoderFree(d);
    for (int y = 0; y < 64; ++y) {
        const Bitmap& src = y < 40 ? top : bottom;
        const int sy = y < 40 ? y : y - 40;
        // Picture row 40, the first of the bottom strip, is at buffer row 23, so a strip's first
        // coded row ends up highest in its share of the buffer.
        const uint8_t* row = dest.data() + size_t(63 - y) * stride;
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ((row[x / 8] >> (7 - x % 8) & 1) == 0, src.get(x, sy)) << x << "," << y;
    }
}

// Rows of 64 pixels take 8 bytes, so 13 rows need 104 and are refused with 96, while 12 rows fit
// exactly.
TEST(G4Decoder, RefusesADestinationTooSmall) {
    std::vector<uint8_t> dest(100);
    EXPECT_EQ(g4DecoderCreate(64, 13, 12 * 8, dest.data()), nullptr);
    EXPECT_EQ(g4DecoderCreate(0, 1, 100, dest.data()), nullptr);
    EXPECT_EQ(g4DecoderCreate(8, 1, 100, nullptr), nullptr);
    G4DecoderState* d = g4DecoderCreate(64, 12, 12 * 8, dest.data());
    EXPECT_NE(d, nullptr);
    g4DecoderFree(d);
}

// The ten bits 0000001111 enter uncompressed mode, after which 1 is a black pixel, 01 a white and
// a black, and 000001 five whites. A failed row keeps the pixels decoded so far: five more whites
// after five would pass pixel 8, and the row stays 0xF8.
TEST(G4Decoder, UncompressedModeRows) {
    struct Case {
        const char* name;
        std::string bits;
        int result;
        uint8_t row; // decoder polarity: 1 white
    } cases[] = {
        // W B | B | exit after 2 W, next colour white | V0 to the end
        {"pixels, exit, V0", "0000001111 01 1 000000001 0 1", kG4Decoded, 0x9F},
        // five W | exit after 0 W, next colour black | horizontal black 2, white 1
        {"five whites, exit to black", "0000001111 000001 0000001 1 001 11 0111", kG4Decoded, 0xF9},
        {"end of line inside", "0000001111 1 000000000001", 0, 0x00},
        {"beyond the row", "0000001111 000001 000001 1", 0, 0xF8},
        {"data ends inside", "0000001111 01", 0, 0x80},
        // five W, then 2 W and B: the row is full, but the data ends before the exit code
        {"data ends after the last pixel", "0000001111 000001 001", 0, 0xFE},
        {"end of line after the last pixel", "0000001111 000001 001 000000000001", kG4Decoded, 0xFE},
        {"other extension", "0000001000", 0, 0x00},
    };
    for (const Case& c : cases) {
        const auto data = fromBits(c.bits);
        uint8_t dest[4] = {0, 0, 0, 0};
        G4DecoderState* d = g4DecoderCreate(8, 1, 4, dest);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(g4DecodeImage(d, data.data(), data.size(), 1, 1), c.result) << c.name;
        g4DecoderFree(d);
        EXPECT_EQ(dest[0], c.row) << c.name;
        EXPECT_EQ(dest[1] | dest[2] | dest[3], 0) << c.name;
    }
}

// One bad row fails the whole call. Where a vertical code is at fault, row 0 is there to set up
// the reference that makes it land too far left.
TEST(G4Decoder, BadCodeFailsTheRow) {
    struct Case {
        const char* name;
        std::string bits;
    } cases[] = {
        {"end of line as mode", "000000000001"},
        {"seven zero bits", "0000000 1"},
        // row 0 all black; row 1: VL1 would put a1 at -1, then V0 would end the row
        {"VL1 left of the row start", "001 00110101 000101 010 1"},
        {"end of line inside a run", "001 000000000001"},
        {"invalid run code", "001 000000001000"},
        // row 0 white; row 1: white 6, black 1, then VL3 would put a1 at 5, left of a0 = 7
        {"vertical left of a0", "1 001 1110 010 0000010 1"},
    };
    for (const Case& c : cases) {
        const auto data = fromBits(c.bits);
        uint8_t dest[8] = {};
        G4DecoderState* d = g4DecoderCreate(8, 2, 8, dest);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(g4DecodeImage(d, data.data(), data.size(), 2, 1), 0) << c.name;
        g4DecoderFree(d);
    }
}

TEST(G4Decoder, TruncatedCodeFailsAndStaysInside) {
    const Bitmap b = cqtest::textPage(150, 50, 4);
    const Code c = encode(b);
    ASSERT_GT(c.length, 0);
    for (int n = 0; n < c.length; ++n) {
        // A copy of exactly n bytes, so that any read past them shows under the address checker.
        std::vector<uint8_t> cut(c.bytes.begin(), c.bytes.begin() + n);
        const Decoded d = decode(cut.data(), cut.size(), b.width, b.height);
        // With r loose bits after the whole bytes, (26 - r) / 8 bytes can go before a row bit is
        // lost: 3 for r up to 2, otherwise 2.
        if (d.result != 0) {
            // Only the end codes may be missing.
            EXPECT_GE(n, c.length - 3) << n;
        }
    }
    // One byte too few fails the last row.
    const Bitmap white = cqtest::allWhite(64, 16);
    const Code cw = encode(white);
    // Sixteen rows of one V0 bit make 0xFF 0xFF; a single byte has codes for 8 rows only, and the
    // call fails.
    std::vector<uint8_t> rows16(cw.bytes.begin(), cw.bytes.begin() + 2);
    EXPECT_EQ(decode(rows16.data(), 2, 64, 16).result, kG4Decoded) << "16 V0 codes fill two bytes";
    EXPECT_EQ(decode(rows16.data(), 1, 64, 16).result, 0);
}

// The checks are those inside decode(): the guard bytes stay untouched and the padding is 0, even
// in rows that were not reached. The fixed seed brings back the same streams on each run.
TEST(G4Decoder, HostileStreamsNeverLeaveTheBuffers) {
    std::mt19937 rng(1234);
    const Bitmap b = cqtest::textPage(97, 31, 8);
    const Code c = encode(b);
    std::vector<std::vector<uint8_t>> streams;
    streams.push_back(std::vector<uint8_t>(300, 0x00));
    streams.push_back(std::vector<uint8_t>(300, 0xFF));
    streams.push_back(std::vector<uint8_t>(300, 0x02)); // extension codes everywhere
    streams.push_back(fromBits(std::string(60, '0') + "1" + std::string(200, '0')));
    // horizontal mode with endless make-up codes
    std::string makeUps = "001";
    // 500 make-ups of 2560 add up to 1280000 pixels for a row of 97, so the run has to be stopped
    // at the width.
    for (int i = 0; i < 500; ++i)
        makeUps += "000000011111";
    streams.push_back(fromBits(makeUps));
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> s(size_t(rng() % 200));
        for (uint8_t& x : s)
            x = uint8_t(rng());
        streams.push_back(std::move(s));
        std::vector<uint8_t> flipped(c.bytes.begin(), c.bytes.begin() + c.length);
        for (int k = 0; k < 3; ++k)
            flipped[rng() % flipped.size()] ^= uint8_t(1u << (rng() % 8));
        streams.push_back(std::move(flipped));
    }
    for (const auto& s : streams) {
        for (int order : {1, 2}) {
            const Decoded d = decode(s.data(), s.size(), b.width, b.height, order);
            (void)d; // any result; the decoder checks the destination's bounds
        }
    }
}

} // namespace
