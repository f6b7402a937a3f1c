// What the simulator synthesises for a code line, read back by the device library's own decoders.
#include "bandBits.h"
#include "barcodeFixtures.h"
#include "barcodeStrips.h"
#include "cmc7Decoder.h"
#include "synth/barcodes.h"
#include "synth/codeLineGlyphs.h"
#include "synth/waveform.h"
#include "tempDir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace {

using cqsim::WaveformEntry;
using Fault = WaveformEntry::Fault;

struct Decoded {
    std::string text; // in reading order
    int result = 0;
};

// Feeds the library's CMC-7 reader in the order its steps build on each other: samples in, peaks
// found, then the line decoded. The decoder is static, so one instance serves all calls, and state
// left over from one waveform would show as a wrong text in a later case.
Decoded decode(const cqsim::Waveform& w) {
    static Cmc7Decoder d;
    d.setSamples(w.samples.data(), int(w.samples.size()));
    d.cmc7FindPeaks(int(w.samples.size()));
    // One byte more than kCmc7MaxText and zeroed throughout, so that the assign below finds a
    // terminator even when the decoder writes nothing.
    char out[kCmc7MaxText + 1] = {};
    Decoded r;
    int length = 0;
    r.result = d.cmc7DecodeLine(out, length);
    r.text.assign(out);
    std::reverse(r.text.begin(), r.text.end()); // the samples run last character first
    return r;
}

TEST(SimulatedWaveform, DecodesToTheLine) {
    const struct {
        const char* line;
        Fault fault;
        int at;
        const char* expected;
        // 1 when the whole line was read, -1 when a character came out as ?, and 0 when no
        // character was found.
        int result;
    } cases[] = {
        {"0123456789", Fault::None, 0, "0123456789", 1},
        {"<>+-#", Fault::None, 0, "<>+-#", 1},
        {"<12345< 0011223344#", Fault::None, 0, "<12345< 0011223344#", 1},
        {"12   34", Fault::None, 0, "12 34", 1}, // a run of blanks is one blank
        {"12X4", Fault::None, 0, "12?4", -1},    // outside the set
        {"5566778899", Fault::Noise, 0, "5566778899", 1},
        {"", Fault::None, 0, "", 0},
        {"123456", Fault::Flat, 0, "", 0},
    };
    for (uint32_t seed : {1u, 2u, 77u})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.line) + " seed " + std::to_string(seed));
            cqsim::Waveform w = cqsim::cmc7Waveform(c.line, c.fault, c.at, seed);
            // An X in the line, an empty line and a flat signal also pass without a warning here;
            // they show only in the decoded text and result.
            EXPECT_TRUE(w.warnings.empty());
            EXPECT_EQ(w.samples.size() % 4, 0u);
            Decoded r = decode(w);
            EXPECT_EQ(r.text, c.expected);
            EXPECT_EQ(r.result, c.result);
        }
}

// A damaged stroke spoils the character it falls in, and only that one.
TEST(SimulatedWaveform, FaultsSpoilTheirCharacter) {
    const struct {
        Fault fault;
        // Counts characters from 1 in reading order: 3 in 123456 spoils the 3 and gives 12?456,
        // while 6 spoils the last one.
        int at;
        const char* expected;
    } cases[] = {{Fault::Missing, 3, "12?456"}, {Fault::Extra, 3, "12?456"}, {Fault::Inverted, 3, "12?456"},
                 {Fault::Missing, 1, "?23456"}, {Fault::Extra, 6, "12345?"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        cqsim::Waveform w = cqsim::cmc7Waveform("123456", c.fault, c.at, 1);
        EXPECT_TRUE(w.warnings.empty());
        Decoded r = decode(w);
        EXPECT_EQ(r.text, c.expected);
        EXPECT_EQ(r.result, -1);
    }
    // A fault where the line has no character is said, and the line stays clean.
    for (int at : {0, 4, 9}) {
        // Position 0 lies before the first character, 4 is the blank between 123 and 45, and 9 is
        // past the line's six characters, so none of them has a stroke to damage.
        cqsim::Waveform w = cqsim::cmc7Waveform("123 45", Fault::Missing, at, 1);
        ASSERT_EQ(w.warnings.size(), 1u) << at;
        EXPECT_EQ(decode(w).text, "123 45") << at;
    }
}

// The lists of areas 43-45 are where the strokes are; a line too long for the area is cut and said.
TEST(SimulatedWaveform, StrokeListsAndLength) {
    cqsim::Waveform w = cqsim::cmc7Waveform("12", Fault::None, 0, 1);
    // Seven strokes for each character make 2 x 7 = 14. Both sizes are asserted, not just
    // expected, because the loop below indexes the two lists together.
    ASSERT_EQ(w.peaks.size(), 14u);
    ASSERT_EQ(w.valleys.size(), 14u);
    for (size_t i = 0; i < w.peaks.size(); ++i) {
        // Both lists hold sample positions, not levels: each stroke's valley comes 8 samples after
        // its peak. The two bounds below lie 32 on either side of 128, so a weak swing in either
        // direction fails.
        EXPECT_EQ(w.valleys[i] - w.peaks[i], 8) << i;
        EXPECT_GT(w.samples[w.peaks[i]], 160) << i;
        EXPECT_LT(w.samples[w.valleys[i]], 96) << i;
    }
    // This position comes three samples ahead of the first peak and may not fall inside the
    // lead-in, whose samples must stay within 1 of the baseline.
    EXPECT_EQ(w.valleyBefore, w.peaks[0] - 3);
    EXPECT_GE(w.valleyBefore, cqsim::kWaveLeadIn);
    for (int i = 0; i < cqsim::kWaveLeadIn; ++i)
        EXPECT_LE(std::abs(w.samples[size_t(i)] - cqsim::kWaveBaseline), 1) << i;
    // Entry 6 is the last stroke of the first character and entry 7 the first stroke of the
    // second, so their distance is the gap between characters.
    EXPECT_EQ(w.valleys[7] - w.valleys[6], cqsim::kCharGap);

    cqsim::Waveform longLine = cqsim::cmc7Waveform(std::string(127, '8'), Fault::None, 0, 1);
    EXPECT_EQ(longLine.samples.size(), cqsim::kMaxWaveform);
    EXPECT_EQ(longLine.warnings.size(), 1u);
    // With the last valley at position v, the samples up to v + 3 must still exist, so the cut
    // falls between strokes even though the waveform is filled to its maximum length.
    EXPECT_LT(longLine.valleys.back() + 3u, cqsim::kMaxWaveform) << "no stroke is cut in half";
    // Five loaded samples are filled up to eight, the next multiple of four, with the level 128. A
    // loaded waveform carries no stroke lists.
    cqsim::Waveform loaded = cqsim::loadedWaveform(std::vector<uint8_t>(5, 7));
    EXPECT_EQ(loaded.samples, (std::vector<uint8_t>{7, 7, 7, 7, 7, 128, 128, 128}));
    EXPECT_TRUE(loaded.peaks.empty());
}

// The simulator's symbols are the ones an independent encoder makes.
TEST(SimulatedBarcode, ModulesMatchAnIndependentEncoder) {
    if (!cqtest::haveTool("zint")) GTEST_SKIP() << "zint is not installed";
    const struct {
        cqsim::Barcode::Type type;
        const char* zintType;
        const char* text;
    } cases[] = {
        {cqsim::Barcode::Type::Code128, "CODE128", "AB"},
        {cqsim::Barcode::Type::Code128, "CODE128", "Cheque 42/b"},
        {cqsim::Barcode::Type::Code128, "CODE128", "0012345678"},
        {cqsim::Barcode::Type::Code39, "CODE39", "42-17 $/+%"},
        {cqsim::Barcode::Type::Code39, "CODE39", "ABCXYZ.90"},
        {cqsim::Barcode::Type::I2of5, "C25INTER", "123456"},
        {cqsim::Barcode::Type::I2of5, "C25INTER", "9081726354"},
    };
    for (const auto& c : cases) {
        std::string error;
        // A refused text would come back as an empty string with the reason in error, which is why
        // the message below prints it.
        std::string modules = cqsim::barcodeModules({c.type, c.text, 20}, error);
        EXPECT_EQ(modules, cqtest::zintModules(c.zintType, c.text)) << c.text << " " << error;
    }
}

TEST(SimulatedBarcode, WhatCannotBeEncodedIsSaid) {
    const struct {
        cqsim::Barcode::Type type;
        const char* text;
    } cases[] = {{cqsim::Barcode::Type::Code128, ""},        {cqsim::Barcode::Type::Code128, "a\x01"},
                 {cqsim::Barcode::Type::Code128, "\xE9"},     {cqsim::Barcode::Type::I2of5, "12a4"},
                 {cqsim::Barcode::Type::I2of5, ""},            {cqsim::Barcode::Type::Code39, "\x80"},
                 {cqsim::Barcode::Type::Modules, ""}};
    for (const auto& c : cases) {
        std::string text = c.text;
        for (auto [from, to] : {std::pair<const char*, char>{"\\x01", '\x01'}, {"\\xE9", '\xE9'}, {"\\x80", '\x80'}})
            if (size_t at = text.find(from); at != std::string::npos) text.replace(at, 4, 1, to);
        std::string error;
        // A refusal has two signs that must come together: no modules and a reason in error. A
        // caller can therefore test either one.
        EXPECT_EQ(cqsim::barcodeModules({c.type, text, 20}, error), "") << c.text;
        EXPECT_FALSE(error.empty()) << c.text;
    }
}

// The bottom 96 rows of a front picture with the simulator's barcode, through the device library's strips
// and symbol decoders, and through zbarimg. (The strips shorten the first two bars after a quiet zone by two
// and one samples, which spoils the start of Code 128 and Code 39 drawn with fewer than five columns a
// module.)
TEST(SimulatedBarcode, DrawnSymbolsDecode) {
    const struct {
        cqsim::Barcode b;
        int columns;
        const char* text;
        // What zbarimg reports: the symbology, a colon and the characters as they stand in the
        // symbol. For +$cq it shows +C and +Q, the Code 39 pairs for lower-case letters, where the
        // library's decoder gives cq and leaves out the leading +$.
        const char* zbar;
    } cases[] = {
        {{cqsim::Barcode::Type::Code128, "Cheque 42", 20}, 5, "Cheque 42", "CODE-128:Cheque 42"},
        {{cqsim::Barcode::Type::Code128, "00123456", 30}, 5, "00123456", "CODE-128:00123456"},
        {{cqsim::Barcode::Type::Code39, "CQ-39 $5", 15}, 5, "CQ-39 $5", "CODE-39:CQ-39 $5"},
        {{cqsim::Barcode::Type::Code39, "+$cq", 15}, 5, "cq", "CODE-39:+$+C+Q"},
        {{cqsim::Barcode::Type::I2of5, "12345678", 25}, 3, "12345678", "I2/5:12345678"},
        {{cqsim::Barcode::Type::I2of5, "12345678", 25}, 5, "12345678", "I2/5:12345678"},
    };
    cqtest::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        cqsim::Raster front(1378, 630, 1, 200, 220);
        std::string error;
        ASSERT_TRUE(cqsim::drawBarcode(front, c.b, c.columns, 30, error)) << error;
        // The picture holds one byte per pixel, row after row, so the last 96 rows are the final
        // 1378 x 96 = 132288 bytes.
        cqtest::Band band{int(front.width), 96,
                          std::vector<uint8_t>(front.data.end() - long(front.width) * 96, front.data.end())};
        // The strips are stored per column of the band, kBandSampleBytes for each, so the buffer
        // grows with the width and not with the 96 rows.
        std::vector<uint8_t> bits(size_t(band.width) * kBandSampleBytes);
        ASSERT_TRUE(prepareBarcodeBand(band.pixels.data(), band.width, 50, bits.data()));
        char text[256];
        int capacity = sizeof text;
        EXPECT_EQ(decodeBarcodeBits(bits.data(), int(bits.size()), text, capacity), 0);
        EXPECT_STREQ(text, c.text);
        if (cqtest::haveTool("zbarimg")) {
            EXPECT_EQ(cqtest::zbarRead(band, dir.path()), c.zbar);
        }
    }
    // Eight letters in Code 128 take a start, eight symbols and a check of 11 modules each plus a
    // stop of 13, 123 in all. At three columns a module that is 369 columns, more than the 200 of
    // this picture.
    cqsim::Raster small(200, 630, 1, 200, 220);
    std::string error;
    EXPECT_FALSE(cqsim::drawBarcode(small, {cqsim::Barcode::Type::Code128, "ABCDEFGH", 20}, 3, 30, error));
    EXPECT_NE(error.find("past the document"), std::string::npos) << error;
}

} // namespace
