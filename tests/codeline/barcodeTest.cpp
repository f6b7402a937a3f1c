// Barcode width lists, the three symbol decoders and the band reader, against symbols made by an
// independent encoder and read back by an independent reader where Debian has them.
#include "bandBits.h"
#include "barcodeDecoders.h"
#include "barcodeFixtures.h"
#include "barcodeStrips.h"
#include "tempDir.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using cqtest::modulesFromDump;
using cqtest::reversedModules;
using cqtest::widthsFromModules;

// Dumps of zint 2.11 kept for machines without it.
const std::string kCode128AB = modulesFromDump("D214622C7AEC758"); // check value 102, FNC1 in set B
// The check value is the start value 104 plus each character's value times its position, modulo
// 103: 104 + 33 + 2 * 83 = 303, which leaves 97.
const std::string kCode128As = modulesFromDump("D21462F27A8C758"); // check value 97, FNC2 in set B
// Start, A, B, C and stop take 12 modules each, and four gaps of one module bring the row to 64,
// the 16 digits of the dump.
const std::string kCode39ABC = modulesFromDump("96D6A5AD2DB4A96D");
const std::string kI2of5 = modulesFromDump("AE8AE3BA28E8E2BA"); // 123456

using Decoder = int (*)(const BarcodePieces&, char*, int);

struct Attempt {
    int result;
    std::string text;
};

// Gives a decoder the list in both directions, as it expects. The forward list must include its
// closing 0. The enable word switches symbologies by bit: the table below clears 0x40 to turn off
// Code 128, 0x02 for 2 of 5 and 0x01 for Code 39.
Attempt decodeList(Decoder decoder, std::vector<uint16_t> forward, int capacity = 256,
                   uint16_t enable = 0x7F) {
    std::vector<uint16_t> reversed(forward.size() + 1);
    reverseWidths(reversed.data(), int(reversed.size()), forward.data());
    BarcodeConfig config;
    initBarcodeConfig(config, enable);
    BarcodePieces pieces{forward.data(), reversed.data(), int(forward.size()), &config};
    // The filling of 'x' makes characters the decoder failed to write show up in the comparison.
    // Building the result string needs a terminator in the buffer, after a failure as well.
    std::vector<char> text(size_t(capacity) + 1, 'x');
    int r = decoder(pieces, text.data(), capacity);
    if (r == 0) {
        EXPECT_NE(config.found, 0) << "the symbology found is named";
    }
    return {r, text.data()};
}

// A Code 128 symbol is 11 modules wide and index 0 is the start symbol, so index 3 replaces
// modules 33 to 43, the check symbol of a two-character text.
std::string replaceSymbol(std::string modules, int index, const std::string& pattern) {
    return modules.replace(size_t(11 * index), 11, pattern);
}

TEST(BarcodeWidths, Helpers) {
    const uint16_t list[] = {5, 9, 2, 9, 7, 0};
    EXPECT_EQ(countWidths(list, 10), 5);
    EXPECT_EQ(countWidths(list, 3), 3);
    // The four largest of 5, 9, 2, 9, 7 come out in rising order as 5, 7, 9, 9, each with its
    // position in the list; the 2 is left out.
    LargestWidths l = largestWidths(list, 5, 1);
    EXPECT_EQ(l.value[3], 9u);
    EXPECT_EQ(l.position[3], 1) << "the first of equal widths ranks higher";
    EXPECT_EQ(l.position[2], 3);
    EXPECT_EQ(l.value[0], 5u);
    EXPECT_EQ(bitsToInt("1011", 4), 11u);
    // Only the first two characters count: "10" is 2.
    EXPECT_EQ(bitsToInt("1011", 2), 2u);
    char bytes[] = "abcd";
    reverseBytes(bytes, bytes + 4);
    EXPECT_STREQ(bytes, "dcba");
    // Lists start with a bar, so an even count ends with a space. Reversed, that space would stand
    // where a bar belongs, which is why the 4 disappears.
    uint16_t even[] = {1, 2, 3, 4, 0}, odd[] = {1, 2, 3, 0}, out[8];
    reverseWidths(out, 8, even);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 4), (std::vector<uint16_t>{3, 2, 1, 0}))
        << "ends with a space: dropped";
    reverseWidths(out, 8, odd);
    EXPECT_EQ(std::vector<uint16_t>(out, out + 4), (std::vector<uint16_t>{3, 2, 1, 0}));
    uint16_t pieces[] = {1, 2, 3, kCutMark, 4, 5, 0};
    // The cut mark is overwritten with 0, so the first piece becomes a list of its own, and the
    // result points just behind it.
    uint16_t* next = nextStripPiece(pieces, 7);
    EXPECT_EQ(next, pieces + 4);
    EXPECT_EQ(pieces[3], 0);
    // Without another mark the result is the closing 0 itself, an empty piece that can end a loop
    // over the pieces.
    EXPECT_EQ(nextStripPiece(next, 3), pieces + 6);
}

TEST(BarcodeWidths, QuietZonesCutPieces) {
    // Each pair is a bar of 100 and a space of 200, far below the 3000 that stands for a quiet
    // zone here.
    auto normal = [](int pairs) {
        std::vector<uint16_t> v;
        for (int i = 0; i < pairs; ++i)
            v.insert(v.end(), {100, 200});
        return v;
    };
    auto join = [](std::initializer_list<std::vector<uint16_t>> parts) {
        std::vector<uint16_t> all;
        for (const auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        all.insert(all.end(), {0, 0, 0});
        return all;
    };
    // Twelve pairs are enough for a piece and nine are not. The cases drop pieces of 18 and 19
    // widths and keep those of 24 and 25, so they leave the exact limit open.
    std::vector<uint16_t> twelve = normal(12), nine = normal(9);
    std::vector<uint16_t> twelveBar = twelve;
    twelveBar.push_back(100);
    const struct {
        const char* name;
        std::vector<uint16_t> list;
        std::vector<uint16_t> expected;
    } cases[] = {
        {"one piece", join({twelveBar}), twelveBar},
        {"too few pairs", join({nine, {100, 3000}, nine}), {}},
        {"a quiet space ends a piece", join({twelve, {100, 3000}, twelve}),
         [&] {
             // The bar of 100 before the quiet space still belongs to the first piece; the space
             // of 3000 itself becomes the mark.
             std::vector<uint16_t> e = twelve;
             e.insert(e.end(), {100, kCutMark});
             e.insert(e.end(), twelve.begin(), twelve.end());
             return e;
         }()},
        {"a quiet bar turns the last space into the cut", join({twelve, {3000, 100}, twelveBar}),
         [&] {
             // Here the wide element is a bar. The 200 before it becomes the mark, and the bar and
             // the space of 100 after it vanish, so the next piece starts with a bar again.
             std::vector<uint16_t> e = twelve;
             e.back() = kCutMark;
             e.insert(e.end(), twelveBar.begin(), twelveBar.end());
             return e;
         }()},
        {"noise before the piece", join({{100, 3000, 3000, 100}, twelveBar}), twelveBar},
    };
    for (const auto& c : cases) {
        // The filter works in place, so it gets a copy and the table stays unchanged.
        std::vector<uint16_t> list = c.list;
        massFilterWidths(list.data(), int(list.size()));
        std::vector<uint16_t> got(list.begin(), list.begin() + countWidths(list.data(), int(list.size())));
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(BarcodeDecoders, Table) {
    const int u = 80; // 2.5 samples per module
    std::vector<uint16_t> wide = widthsFromModules(kCode128AB, u);
    // Widths 0 to 5 are the start symbol, so index 7 is the first space of the A. An element of a
    // Code 128 character is at most 4 modules wide, and 16 cannot be one.
    wide[7] = uint16_t(16 * u);
    std::vector<uint16_t> sixteen = widthsFromModules(kI2of5, u);
    // Keeps the start pattern of 4 widths, the first digit pair of 10 and 2 more, then closes the
    // list again.
    sixteen.resize(16);
    sixteen.push_back(0);
    // The results used are 0 for a read, 1 for an impossible element, 4 for too few widths, 5 for
    // a wrong check value, 6 for a disabled symbology and 7 for more modules than the capacity:
    // the Code 128 row has 57 and the Code 39 row 64, against 30. The wrong check case puts in
    // another valid symbol, so that only the sum can fail.
    const struct {
        const char* name;
        Decoder decoder;
        std::vector<uint16_t> widths;
        int capacity;
        uint16_t enable;
        int result;
        std::string text;
    } cases[] = {
        {"code 128, check value FNC1", decodeCode128, widthsFromModules(kCode128AB, u), 256, 0x7F, 0, "AB"},
        {"code 128, check value FNC2", decodeCode128, widthsFromModules(kCode128As, u), 256, 0x7F, 0, "As"},
        {"code 128 from its other end", decodeCode128, widthsFromModules(reversedModules(kCode128AB), u), 256,
         0x7F, 0, "AB"},
        {"code 128 with jitter", decodeCode128, widthsFromModules(kCode128AB, u, 20), 256, 0x7F, 0, "AB"},
        {"code 128 wrong check", decodeCode128,
         widthsFromModules(replaceSymbol(kCode128AB, 3, "10001001100"), u), 256, 0x7F, 5, ""},
        {"code 128 element of 16 modules", decodeCode128, wide, 256, 0x7F, 1, ""},
        {"code 128 disabled", decodeCode128, widthsFromModules(kCode128AB, u), 256, 0x3F, 6, ""},
        {"code 128 modules beyond the capacity", decodeCode128, widthsFromModules(kCode128AB, u), 30, 0x7F, 7,
         ""},
        {"code 128 too short", decodeCode128, widthsFromModules(kCode128AB.substr(0, 34), u), 256, 0x7F, 4,
         ""},
        {"2 of 5", decodeI2of5, widthsFromModules(kI2of5, u), 256, 0x7F, 0, "123456"},
        {"2 of 5 with jitter", decodeI2of5, widthsFromModules(kI2of5, u, 15, 3), 256, 0x7F, 0, "123456"},
        {"2 of 5 of 16 widths", decodeI2of5, sixteen, 256, 0x7F, 4, ""},
        {"2 of 5 disabled", decodeI2of5, widthsFromModules(kI2of5, u), 256, 0x7D, 6, ""},
        {"code 39", decodeCode39, widthsFromModules(kCode39ABC, u), 256, 0x7F, 0, "ABC"},
        {"code 39 from its other end", decodeCode39, widthsFromModules(reversedModules(kCode39ABC), u), 256,
         0x7F, 0, "ABC"},
        {"code 39 with jitter", decodeCode39, widthsFromModules(kCode39ABC, u, 15, 5), 256, 0x7F, 0, "ABC"},
        {"code 39 disabled", decodeCode39, widthsFromModules(kCode39ABC, u), 256, 0x7E, 6, ""},
        {"code 39 modules beyond the capacity", decodeCode39, widthsFromModules(kCode39ABC, u), 30, 0x7F, 7,
         ""},
    };
    for (const auto& c : cases) {
        Attempt a = decodeList(c.decoder, c.widths, c.capacity, c.enable);
        EXPECT_EQ(a.result, c.result) << c.name;
        // Text is compared only after a successful read; the empty strings in the failing rows are
        // placeholders.
        if (c.result == 0) {
            EXPECT_EQ(a.text, c.text) << c.name;
        }
    }
}

// Symbols from zint: code sets, shifts and switches, check values that are special symbols, full ASCII.
TEST(BarcodeDecoders, SymbolsFromAnIndependentEncoder) {
    if (!cqtest::haveTool("zint")) GTEST_SKIP() << "zint is not installed";
    // In the Code 39 rows that start with +$, this prefix is not part of the text and the pairs
    // after it are translated: X stays X and +A becomes a. Without the prefix, as in the row
    // before them, the same signs are read literally.
    const struct {
        const char* type;
        std::string data;
        Decoder decoder;
        std::string text;
    } cases[] = {
        {"CODE128", "12345678", decodeCode128, "12345678"},
        {"CODE128", "AB12345678cd", decodeCode128, "AB12345678cd"},
        {"CODE128", "A@", decodeCode128, "A@"}, // check value 98 (SHIFT)
        {"CODE128", "At", decodeCode128, "At"}, // check value 99 (CODE C)
        {"CODE128", "aBcDeF gH", decodeCode128, "aBcDeF gH"},
        {"CODE128", "AB\tC", decodeCode128, "AB\tC"},       // a control character: set A
        {"CODE128", "abc\tdef", decodeCode128, "abc\tdef"}, // SHIFT or a switch to set A
        {"CODE39", "CODE-39 $/+%.", decodeCode39, "CODE-39 $/+%."},
        {"CODE39", "+$X+A", decodeCode39, "Xa"},
        {"CODE39", "+$%U", decodeCode39, "?"},
        {"C25INTER", "0123456789", decodeI2of5, "0123456789"},
        {"C25INTER", "90", decodeI2of5, "90"},
    };
    for (const auto& c : cases) {
        std::string modules = cqtest::zintModules(c.type, c.data);
        // Stops the test here, since an empty row would only give a list without widths and a
        // misleading decoder failure.
        ASSERT_FALSE(modules.empty()) << c.data;
        for (bool reversed : {false, true}) {
            if (reversed && c.decoder == decodeI2of5) continue; // read only from its start
            // 96 units are 3 samples per module, without jitter.
            Attempt a =
                decodeList(c.decoder, widthsFromModules(reversed ? reversedModules(modules) : modules, 96));
            EXPECT_EQ(a.result, 0) << c.type << " " << c.data << (reversed ? " reversed" : "");
            EXPECT_EQ(a.text, c.text) << c.type << " " << c.data << (reversed ? " reversed" : "");
        }
    }
}

// For these values the score is the number of set bits plus one, and 0 when no bit is set.
TEST(BarcodeStrips, DarknessScores) {
    EXPECT_EQ(darknessScore(0x7F), 8);
    EXPECT_EQ(darknessScore(0x0F), 5);
    EXPECT_EQ(darknessScore(0xFF), 9);
    EXPECT_EQ(darknessScore(0x00), 0);
}

// Samples where every strip sees the same edges: white, then bars and spaces of ten samples.
std::vector<uint8_t> edgeSamples(int leadIn) {
    std::vector<uint8_t> s;
    // One sample is kStrips bytes, one for each strip, so n samples of a value take n * kStrips
    // bytes.
    auto add = [&](int n, uint8_t v) { s.insert(s.end(), size_t(n) * kStrips, v); };
    add(leadIn, 0);
    for (int k = 0; k < 12; ++k)
        add(10, 0xFF), add(10, 0);
    return s;
}

TEST(BarcodeStrips, ALongSpaceArmsTheCorrectionOfTheNextBars) {
    // Ten samples are 320 units. After the long lead-in the first bar loses 64 units and the space
    // after it gains them, 256 + 384 = 640, so the pair keeps its total and later widths are
    // untouched. The lead-in of 40 samples is 1280 units and changes nothing.
    const struct {
        int leadIn;
        std::vector<uint16_t> widths;
    } cases[] = {
        {60, {256, 384, 320, 320}}, // 60 samples: 1920 units, more than 1700
        {40, {320, 320, 320, 320}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> samples = edgeSamples(c.leadIn);
        char text[32];
        // Goes in as the size of the buffer and comes back as the length of the text, so it must
        // be set again before each call.
        int capacity = sizeof text;
        decodeBarcodeBits(samples.data(), int(samples.size()), text, capacity);
        // The widths are those left by the latest decodeBarcodeBits call, so they have to be read
        // before the next one.
        const uint16_t* w = stripWidths(0);
        EXPECT_EQ(std::vector<uint16_t>(w, w + 4), c.widths) << c.leadIn;
    }
}

TEST(BarcodeStrips, TheSampleStreamEndsAtMass) {
    std::vector<uint8_t> samples = edgeSamples(40);
    const size_t cut = 24 * kStrips; // 24 samples in: after the first bar and space
    // Copies the four letters without a terminator, because the mark is found in the sample bytes
    // themselves.
    memcpy(samples.data() + cut, "MASS", 4);
    char text[32];
    int capacity = sizeof text;
    decodeBarcodeBits(samples.data(), int(samples.size()), text, capacity);
    EXPECT_EQ(countWidths(stripWidths(0), kStripEntries), 0) << "no piece in what is left";
    // A reject is reported as the single character ?, with a length of 1.
    EXPECT_STREQ(text, "?");
    EXPECT_EQ(capacity, 1);
}

struct BandCase {
    const char* name;
    std::string modules;
    std::string text;
    // zbarimg puts the name of the symbology before the text, which our own decoders do not.
    std::string zbar;
};

std::vector<BandCase> bandCases() {
    std::vector<BandCase> cases = {
        {"code 128", kCode128AB, "AB", "CODE-128:AB"},
        {"code 39", kCode39ABC, "ABC", "CODE-39:ABC"},
        {"2 of 5", kI2of5, "123456", "I2/5:123456"},
    };
    // The first three cases come from the kept dumps and run on any machine; these two are added
    // only where zint can make them.
    if (cqtest::haveTool("zint")) {
        cases.push_back({"code 128 set C", cqtest::zintModules("CODE128", "0012345678"), "0012345678",
                         "CODE-128:0012345678"});
        cases.push_back({"code 39 digits", cqtest::zintModules("CODE39", "42-17"), "42-17", "CODE-39:42-17"});
    }
    return cases;
}

// Takes a band the whole way: the image becomes kBandSampleBytes bytes per column, and these go to
// the strip decoder. The returned length is checked against the terminated text for each band,
// rejects included.
Attempt decodeBand(const cqtest::Band& band) {
    std::vector<uint8_t> bits(size_t(band.width) * kBandSampleBytes);
    EXPECT_TRUE(prepareBarcodeBand(band.pixels.data(), band.width, 50, bits.data()));
    char text[256];
    int capacity = sizeof text;
    int r = decodeBarcodeBits(bits.data(), int(bits.size()), text, capacity);
    EXPECT_EQ(capacity, int(strlen(text)));
    return {r, text};
}

TEST(BarcodeStrips, BandsDecodeBothWays) {
    for (const BandCase& c : bandCases()) {
        // The mirrored 2 of 5 band must read as well, although decodeI2of5 on its own is tested
        // only from the start of the symbol.
        for (bool mirror : {false, true}) {
            Attempt a = decodeBand(cqtest::renderBand(c.modules, 5, 100, mirror));
            EXPECT_EQ(a.result, 0) << c.name << (mirror ? " mirrored" : "");
            EXPECT_EQ(a.text, c.text) << c.name << (mirror ? " mirrored" : "");
        }
    }
}

// The band images are real symbols: zbarimg reads what the decoders read.
TEST(BarcodeStrips, AnIndependentReaderAgrees) {
    if (!cqtest::haveTool("zbarimg")) GTEST_SKIP() << "zbarimg is not installed";
    cqtest::TempDir dir;
    for (const BandCase& c : bandCases()) {
        cqtest::Band band = cqtest::renderBand(c.modules, 5);
        // Both readers get the same image. If this line fails too, the image is the first suspect;
        // if only the next one fails, it is the band reader.
        EXPECT_EQ(cqtest::zbarRead(band, dir.path()), c.zbar) << c.name;
        EXPECT_EQ(decodeBand(band).text, c.text) << c.name;
    }
}

TEST(BarcodeStrips, ABandWithoutASymbolReadsAsAReject) {
    // The damaged symbol has its A replaced by one solid bar of 11 modules, which matches no Code
    // 128 character, while the rest of the row stays intact.
    const struct {
        const char* name;
        cqtest::Band band;
    } cases[] = {
        {"blank paper", cqtest::renderBand("", 5, 200)},
        {"a symbol cut by a white blot",
         [] {
             cqtest::Band b = cqtest::renderBand(kCode128AB, 5);
             for (int y = 0; y < b.height; ++y)
                 for (int x = 200; x < 300; ++x)
                     b.pixels[size_t(y * b.width + x)] = 220;
             return b;
         }()},
        {"damaged symbol", cqtest::renderBand(replaceSymbol(kCode128AB, 1, "11111111111"), 5)},
    };
    for (const auto& c : cases) {
        Attempt a = decodeBand(c.band);
        // Only the failure is required, not a certain code, since the three bands may fail at
        // different stages.
        EXPECT_NE(a.result, 0) << c.name;
        EXPECT_EQ(a.text, "?") << c.name;
    }
}

} // namespace
