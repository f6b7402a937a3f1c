// What the simulator synthesises for a code line, read back by the device library's own decoders.
#include "cmc7Decoder.h"
#include "synth/waveform.h"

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

Decoded decode(const cqsim::Waveform& w) {
    static Cmc7Decoder d;
    d.setSamples(w.samples.data(), int(w.samples.size()));
    d.cmc7FindPeaks(int(w.samples.size()));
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
        cqsim::Waveform w = cqsim::cmc7Waveform("123 45", Fault::Missing, at, 1);
        ASSERT_EQ(w.warnings.size(), 1u) << at;
        EXPECT_EQ(decode(w).text, "123 45") << at;
    }
}

// The lists of areas 43-45 are where the strokes are; a line too long for the area is cut and said.
TEST(SimulatedWaveform, StrokeListsAndLength) {
    cqsim::Waveform w = cqsim::cmc7Waveform("12", Fault::None, 0, 1);
    ASSERT_EQ(w.peaks.size(), 14u);
    ASSERT_EQ(w.valleys.size(), 14u);
    for (size_t i = 0; i < w.peaks.size(); ++i) {
        EXPECT_EQ(w.valleys[i] - w.peaks[i], 8) << i;
        EXPECT_GT(w.samples[w.peaks[i]], 160) << i;
        EXPECT_LT(w.samples[w.valleys[i]], 96) << i;
    }
    EXPECT_EQ(w.valleyBefore, w.peaks[0] - 3);
    EXPECT_GE(w.valleyBefore, cqsim::kWaveLeadIn);
    for (int i = 0; i < cqsim::kWaveLeadIn; ++i)
        EXPECT_LE(std::abs(w.samples[size_t(i)] - cqsim::kWaveBaseline), 1) << i;
    EXPECT_EQ(w.valleys[7] - w.valleys[6], cqsim::kCharGap);

    cqsim::Waveform longLine = cqsim::cmc7Waveform(std::string(127, '8'), Fault::None, 0, 1);
    EXPECT_EQ(longLine.samples.size(), cqsim::kMaxWaveform);
    EXPECT_EQ(longLine.warnings.size(), 1u);
    EXPECT_LT(longLine.valleys.back() + 3u, cqsim::kMaxWaveform) << "no stroke is cut in half";
    cqsim::Waveform loaded = cqsim::loadedWaveform(std::vector<uint8_t>(5, 7));
    EXPECT_EQ(loaded.samples, (std::vector<uint8_t>{7, 7, 7, 7, 7, 128, 128, 128}));
    EXPECT_TRUE(loaded.peaks.empty());
}

} // namespace
