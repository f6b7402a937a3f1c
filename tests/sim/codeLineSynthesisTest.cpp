// What the simulator makes of a document's printed code line and barcodes, as the host reads it: the head
// waveform in data areas 43-48, the glyphs' columns of command 66 and in the code-line zone, and the
// barcode in the camera's band.
#include "hostFixture.h"
#include "stack/stackReader.h"

#include <algorithm>
#include <fstream>

using cqtest::be16;
using cqtest::be32;
using cqtest::Bytes;
using cqtest::operator+;
using cqtest::TestPacket;

namespace {

const char* kQuick = "[Timing]\nCodeLineMs=0\nDecoMs=0\nEndorseMs=0\nImageMs=0\nPocketMs=0\n";

uint16_t word(const Bytes& b, size_t at) {
    return uint16_t(b[at] << 8 | b[at + 1]);
}

class CodeLineSynthesisTest : public cqtest::HostFixture {
  protected:
    // Starts the stack's first document and reads its code line, so that the areas refer to it.
    void startDocument(const std::string& stack) {
        sim().loadStackText(std::string(kQuick) + stack);
        sendPacket(TestPacket{});
        ASSERT_EQ(start(), 6);
        pollUntil(0x4, 0x4);
        codeLineBuffer();
    }
    Bytes area(int n, uint32_t length) {
        EXPECT_EQ(ack(4, uint8_t(n), be32(0) + be32(length)), (Bytes{4, 6})) << n;
        return bulk(length);
    }
};

TEST_F(CodeLineSynthesisTest, TheAreasCarryTheWaveformOfTheLine) {
    startDocument("[Doc1]\nFont=CMC7\nCodeLine=<12 3<\n");
    const uint32_t n = word(area(48, 4), 0) + 1u;
    EXPECT_EQ(n % 4, 0u);
    const Bytes samples = area(46, 17408), peaks = area(43, 1024), valleys = area(44, 1024);
    ASSERT_GT(n, 80u);
    ASSERT_LE(n, 17404u);
    for (size_t i = n; i < samples.size(); ++i)
        ASSERT_EQ(samples[i], 128) << "the baseline after the samples, at " << i;
    size_t strokes = 0;
    for (; strokes < 512 && word(valleys, 2 * strokes); ++strokes) {
        uint16_t peak = word(peaks, 2 * strokes), valley = word(valleys, 2 * strokes);
        EXPECT_EQ(valley - peak, 8) << strokes;
        EXPECT_GE(samples[peak], 160) << strokes;
        EXPECT_LE(samples[valley], 96) << strokes;
        ASSERT_LT(valley, n);
    }
    EXPECT_EQ(strokes, 5u * 7) << "seven strokes for each of the five characters";
    EXPECT_EQ(word(area(45, 4), 0), word(peaks, 0) - 3) << "where the first stroke leaves the baseline";
    EXPECT_EQ(word(valleys, 2 * 7) - word(valleys, 2 * 6), 60) << "between characters";
    EXPECT_EQ(word(valleys, 2 * 14) - word(valleys, 2 * 13), 150) << "the blank, between 3 and 2";
}

TEST_F(CodeLineSynthesisTest, DocumentsWithoutAWaveform) {
    const std::string file = root() + "/head.raw";
    std::ofstream(file, std::ios::binary) << std::string("\x80\x81\x82\x83\x84\x85", 6);
    const struct {
        const char* keys;
        Bytes count;
        Bytes head;
    } cases[] = {
        {"Font=E13B\nCodeLine=<12<\n", be16(0) + be16(0), Bytes(8, 0)},
        {"Font=CMC7\nCodeLine=<12<\nWaveform=none\n", be16(0) + be16(0), Bytes(8, 0)},
        {"Font=CMC7\nWaveform=file:/head.raw\n", be16(7) + be16(0), {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 128, 128}},
        {"Font=CMC7\nWaveform=file:/missing.raw\n", be16(0) + be16(0), Bytes(8, 0)},
    };
    expectWarnings("stack"); // the missing file
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        std::string keys = c.keys;
        if (size_t at = keys.find("file:/"); at != std::string::npos) keys.insert(at + 5, root());
        sim().loadStackText(std::string(kQuick) + "[Doc1]\n" + keys);
        sendPacket(TestPacket{});
        ASSERT_EQ(start(), 6);
        pollUntil(0x4, 0x4);
        codeLineBuffer();
        EXPECT_EQ(area(48, 4), c.count);
        Bytes samples = area(46, 8);
        EXPECT_EQ(samples, c.head);
        sim().clearTrack();
    }
}

TEST_F(CodeLineSynthesisTest, AWaveformFaultWithoutItsCharacterIsAStackWarning) {
    startDocument("[Doc1]\nFont=CMC7\nCodeLine=<12<\nWaveform.Fault=missing@9\n");
    area(46, 16);
    expectWarnings("stack");
    area(46, 16);
}

// Command 66 gives each glyph's left column from the document's left edge, last character first; the
// code-line zone of area 42 shows the glyphs' underlines at those columns.
TEST_F(CodeLineSynthesisTest, PositionsAreTheColumnsOfTheGlyphs) {
    startDocument("[Doc1]\nFont=E13B\nCodeLine=<12:3<\nWidthMM=175\n");
    EXPECT_EQ(ack(66), (Bytes{66, 6}));
    const Bytes words = bulk(324);
    EXPECT_EQ(word(words, 0), 200);
    ASSERT_EQ(word(words, 66), 6);
    // 175 mm is 1378 columns; the line ends 7.9 mm (62 columns) from the right edge, 25 columns a glyph.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(word(words, 68 + 2 * size_t(i)), 1378 - 62 - 25 * (i + 1)) << i;
    EXPECT_EQ(word(words, 68 + 12), 0);

    const Bytes zone = area(42, 65520);
    // The underline: rows 38-40 above the bottom edge (4.8 mm), byte 15 of each zone line from row 24.
    std::vector<int> inked;
    for (size_t line = 0; line < zone.size() / 104; ++line)
        if (zone[line * 104 + 15] == 30) inked.push_back(int(line)); // the ink, not the track
    ASSERT_EQ(inked.size(), 6u * 15);
    const int leadIn = 24; // 3 mm of track before the leading edge
    for (int i = 0; i < 6; ++i) {
        int column = word(words, 68 + 2 * size_t(i));
        int first = leadIn + 1378 - 1 - (column + 14); // the glyph's right column comes first
        EXPECT_EQ(inked[size_t(i) * 15], first) << i;
        EXPECT_EQ(inked[size_t(i) * 15 + 14], first + 14) << i;
    }
}

class CameraBandTest : public CodeLineSynthesisTest {
  protected:
    cqsim::SimConfig simConfig() override {
        cqsim::SimConfig c;
        c.configText = "[Device]\nPreset=ocrcam\n[Calibration]\nOcrWhite=255\nOcrBlack=0\n";
        return c;
    }
    Bytes band() {
        host->command(38, 0, be32(65472));
        Bytes all = host->bulk(65472);
        const uint32_t total = uint32_t(all[0] << 24 | all[1] << 16 | all[2] << 8 | all[3]);
        for (uint8_t block = 1; all.size() < total; ++block) {
            uint32_t count = std::min<uint32_t>(65472, total - uint32_t(all.size()));
            host->command(38, all.size() + count >= total ? 255 : block, be32(count));
            Bytes b = host->bulk(count);
            all.insert(all.end(), b.begin(), b.end());
        }
        return all;
    }
};

// The bars run across the whole band, one run of dark samples for each bar of the symbol; reading the band
// to its end ends IMAGE_DECO_READY before any image is taken, as the host reads the band in every cycle
// the bit is shown.
TEST_F(CameraBandTest, TheBarcodeCrossesTheBandAndTheBandEndsDeco) {
    sim().loadStackText(std::string(kQuick) + "[Doc1]\nPattern=flat\nBarcode1=I2of5:1234@20\nModuleCols=4\n");
    TestPacket p;
    p.readMode = 0;
    sendPacket(p);
    ASSERT_EQ(start(), 6);
    pollUntil(0x400, 0x400);
    const Bytes b = band();
    EXPECT_EQ(stat() & 0x400, 0);
    // 1234: the start's two bars, five in each pair of digits, the stop's two.
    for (size_t row : {1u, 48u, 94u}) {
        int runs = 0;
        bool dark = false;
        for (size_t column = 16; column < 16 + 1378; ++column) { // the document's lines
            bool d = b[column * 96 + row] < 100;
            runs += d && !dark;
            dark = d;
        }
        EXPECT_EQ(runs, 14) << "row " << row;
    }
    EXPECT_EQ(b[20 * 96 + 48], 220) << "paper after the symbol (the band starts at the leading edge)";
}

TEST(PrintedStack, WhatCannotBeDrawnIsALoadWarning) {
    const struct {
        const char* key;
        const char* warning;
    } cases[] = {
        {"Barcode1=I2of5:12a@20", "digits only"},
        {"Barcode2=Code128:ABCDEFGHIJKLMNOPQRSTUVWXYZ@60", "ends past the document"},
        {"Barcode1=Code39:AB@5", "quiet zone"},
        {"Barcode1=Code39:AB@30", nullptr},
        {"CodeLine=<0001<:100200300:1234567890<", nullptr},
        {"CodeLine=<0001<:100200300:1234567890<:100200300:1234567890<:100200300:1234567890<", "left edge"},
    };
    for (const auto& c : cases) {
        cqsim::StackContents s = cqsim::readStackText(std::string("[Doc1]\nWidthMM=175\n") + c.key + "\n", "");
        if (!c.warning) {
            EXPECT_TRUE(s.warnings.empty()) << c.key;
            continue;
        }
        ASSERT_EQ(s.warnings.size(), 1u) << c.key;
        EXPECT_NE(s.warnings[0].find(c.warning), std::string::npos) << s.warnings[0];
        EXPECT_EQ(s.warnings[0].find("[Doc1] "), 0u) << s.warnings[0];
    }
}

} // namespace
