// The CMC7 decoder on waveforms made in the test.
#include "cmc7Decoder.h"
#include "cmc7Waveform.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>

namespace {

using cqtest::Cmc7Geometry;
using cqtest::Stroke;

struct Decoded {
    int result;
    std::string text;
};

Decoded decodeStrokes(const std::vector<Stroke>& strokes, int noise = 0) {
    int length = strokes.empty() ? 400 : strokes.back().valley + 200;
    std::vector<uint8_t> samples = cqtest::renderWaveform(strokes, length, noise);
    auto d = std::make_unique<Cmc7Decoder>();
    d->setSamples(samples.data(), int(samples.size()));
    d->cmc7FindPeaks(int(samples.size()));
    char out[kCmc7MaxText + 1];
    memset(out, 'x', sizeof out);
    int length_ = -1;
    int r = d->cmc7DecodeLine(out, length_);
    EXPECT_EQ(length_, int(strlen(out)));
    return {r, out};
}

Decoded decodeGaps(const std::vector<uint16_t>& gaps, const std::vector<uint8_t>& levels = {}) {
    auto d = std::make_unique<Cmc7Decoder>();
    std::vector<uint8_t> l = levels;
    l.resize(gaps.size(), 40);
    d->setGaps(gaps.data(), l.data(), int(gaps.size()));
    char out[kCmc7MaxText + 1];
    int length = -1;
    int r = d->cmc7DecodeLine(out, length);
    return {r, out};
}

std::vector<uint16_t> charGaps(unsigned mask) {
    std::vector<uint16_t> g;
    for (int gap : cqtest::cmc7CharGaps(mask))
        g.push_back(uint16_t(gap));
    return g;
}

// Inserts a stroke between valleys index and index + 1 of the list, at the given distance after the first.
std::vector<Stroke> withStroke(std::vector<Stroke> strokes, size_t index, int after, int peak, int depth) {
    Stroke s{strokes[index].valley + after, peak, depth};
    strokes.insert(strokes.begin() + long(index) + 1, s);
    return strokes;
}

TEST(Cmc7, CharacterTable) {
    const struct {
        unsigned mask;
        char c;
    } cases[] = {{0x0C, '0'}, {0x22, '1'}, {0x18, '2'}, {0x28, '3'}, {0x24, '4'}, {0x06, '5'},
                 {0x0A, '6'}, {0x30, '7'}, {0x12, '8'}, {0x14, '9'}, {0x21, '>'}, {0x05, '<'},
                 {0x09, '+'}, {0x11, '-'}, {0x03, '#'}, {0x01, '?'}, {0x3F, '?'}, {0x0, '?'}};
    for (const auto& c : cases)
        EXPECT_EQ(cmc7CharFromGaps(c.mask), c.c) << c.mask;
}

TEST(Cmc7, ParametersAreTheFirstSetWithTheThirdSetsBound) {
    Cmc7Parameters p = cmc7Parameters();
    EXPECT_EQ(p.word[0], 12);
    EXPECT_EQ(p.word[7], 147);
    EXPECT_EQ(p.syncBound, 46);
}

TEST(Cmc7, WaveformTable) {
    Cmc7Geometry g;
    std::vector<Stroke> plain = cqtest::cmc7Strokes("<0123456789<");
    // Noise strokes in front of the line, at gaps the synchronisation refuses.
    Cmc7Geometry late;
    late.leadIn = 400;
    std::vector<Stroke> noisyLead = cqtest::cmc7Strokes("<0123456789<", late);
    for (int gap : {55, 70, 60})
        noisyLead.insert(noisyLead.begin(), Stroke{noisyLead.front().valley - gap});
    // An extra stroke with a shallow valley that splits the first (wide) gap of the first character.
    std::vector<Stroke> extra = withStroke(plain, 0, 13, 90, 20);
    // A missed stroke: the seventh of the second character is a weak swing the peak finder passes over.
    std::vector<Stroke> missed = plain;
    missed[7 + 3].peak = 4;
    missed[7 + 3].depth = 4;
    // A first gap of 35 samples: longer than any gap of a character.
    Cmc7Geometry longGap;
    std::vector<int> gaps = cqtest::cmc7CharGaps(0x22);
    gaps[1] = 35;
    std::vector<int> line = cqtest::cmc7CharGaps(0x05);
    line.push_back(g.interChar);
    line.insert(line.end(), gaps.begin(), gaps.end());
    line.push_back(g.interChar);
    for (int gap : cqtest::cmc7CharGaps(0x05))
        line.push_back(gap);
    std::vector<Stroke> tooLong = cqtest::strokesFromGaps(line, 200);

    const struct {
        const char* name;
        std::vector<Stroke> strokes;
        int noise;
        int result;
        std::string text;
    } cases[] = {
        {"clean", plain, 0, 1, "<0123456789<"},
        {"noise", plain, 2, 1, "<0123456789<"},
        {"symbols", cqtest::cmc7Strokes(">+-#"), 0, 1, ">+-#"},
        {"blank", cqtest::cmc7Strokes("12 34"), 0, 1, "12 34"},
        {"noise before the line", noisyLead, 0, 1, "<0123456789<"},
        {"extra stroke", extra, 0, 1, "<0123456789<"},
        {"missed stroke", missed, 0, 1, "<0123456789<"},
        {"gap above word 3", tooLong, 0, -1, "<?<"},
        {"no strokes", {}, 0, 0, ""},
        {"five gaps", cqtest::strokesFromGaps({16, 16, 26, 26, 16}, 200), 0, 0, ""},
    };
    for (const auto& c : cases) {
        Decoded d = decodeStrokes(c.strokes, c.noise);
        EXPECT_EQ(d.result, c.result) << c.name;
        EXPECT_EQ(d.text, c.text) << c.name;
    }
}

TEST(Cmc7, PeakFinderKeepsItsListsAndDistances) {
    std::vector<Stroke> strokes = cqtest::cmc7Strokes("0");
    std::vector<uint8_t> samples = cqtest::renderWaveform(strokes, 600);
    auto d = std::make_unique<Cmc7Decoder>();
    d->setSamples(samples.data(), int(samples.size()));
    d->cmc7FindPeaks(int(samples.size()));
    ASSERT_EQ(d->gapCount(), 6);
    ASSERT_EQ(d->valleyCount(), 7);
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(d->valleyList()[k], strokes[size_t(k)].valley);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(d->distances()[k], strokes[size_t(k) + 1].valley - strokes[size_t(k)].valley);
    EXPECT_EQ(d->levels()[0], 40);
    EXPECT_FALSE(d->peakError());
}

TEST(Cmc7, ShortSampleCountsAreReadAsTheyAre) {
    std::vector<uint8_t> flat(30, 100);
    auto d = std::make_unique<Cmc7Decoder>();
    d->setSamples(flat.data(), int(flat.size()));
    EXPECT_EQ(d->cmc7FindPeaks(1000), (30 * 100 / 64) & 0xFF)
        << "the first 65 samples are read only as far as given";
    EXPECT_EQ(d->gapCount(), 0);
    std::vector<uint8_t> many(kCmc7Samples + 5000, 100);
    d->setSamples(many.data(), int(many.size()));
    EXPECT_EQ(d->cmc7FindPeaks(int(many.size())), (65 * 100 / 64) & 0xFF);
}

TEST(Cmc7, RecoveryTable) {
    std::vector<uint16_t> zero = charGaps(0x0C), one = charGaps(0x22), lt = charGaps(0x05);
    auto join = [](std::initializer_list<std::vector<uint16_t>> parts) {
        std::vector<uint16_t> all;
        for (const auto& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    std::vector<uint16_t> ic{48};
    // Seven gaps: a split gap whose start valley is shallow (high level).
    std::vector<uint16_t> split = {16, 16, 13, 13, 26, 16, 16};
    std::vector<uint8_t> splitLevels(20, 40);
    splitLevels[6 + 1 + 3] = 90;
    // Seven gaps whose highest level is at the character's first position: no character.
    std::vector<uint8_t> firstHigh(20, 40);
    firstHigh[6 + 1] = 90;
    // Eight gaps: two split gaps.
    std::vector<uint16_t> eight = {8, 8, 16, 26, 13, 13, 16, 16};
    std::vector<uint8_t> eightLevels(20, 40);
    eightLevels[6 + 1 + 1] = 95;
    eightLevels[6 + 1 + 5] = 90;

    const struct {
        const char* name;
        std::vector<uint16_t> gaps;
        std::vector<uint8_t> levels;
        int result;
        std::string text;
    } cases[] = {
        {"regular", join({zero, ic, one}), {}, 1, "01"},
        {"split gap", join({lt, ic, split, ic, lt}), splitLevels, 1, "<0<"},
        // No character, and the next attempt (after the gap that follows) reads the last one.
        {"highest level first", join({lt, ic, split, ic, lt}), firstHigh, 1, "<<"},
        // Nothing follows: the line writes '?', which the trim drops after a symbol.
        {"highest level first, nothing after", join({lt, ic, split}), firstHigh, 1, "<"},
        {"eight gaps", join({lt, ic, eight, ic, lt}), eightLevels, 1, "<0<"},
        {"blank after a character", join({zero, {130}, one}), {}, 1, "0 1"},
        {"leading rejects before a symbol",
         join({{16, 16, 35, 16, 16, 16}, ic, {16, 16, 35, 16, 16, 16}, ic, lt, ic, one}),
         {},
         1,
         "<1"},
        {"leading rejects before a digit",
         join({{16, 16, 35, 16, 16, 16}, ic, one, ic, zero}),
         {},
         -1,
         "?10"},
        {"trailing rejects after a symbol",
         join({lt, ic, one, ic, lt, ic, {16, 16, 35, 16, 16, 16}}),
         {},
         1,
         "<1<"},
    };
    for (const auto& c : cases) {
        Decoded d = decodeGaps(c.gaps, c.levels);
        EXPECT_EQ(d.result, c.result) << c.name;
        EXPECT_EQ(d.text, c.text) << c.name;
    }
}

TEST(Cmc7, TwoRealignmentsInARowLoseTheAlignment) {
    // Gaps that never settle into characters ended by an intercharacter gap: after two realignments the
    // third short gap after a character marks the line, though no reject is left in its text.
    std::vector<uint16_t> gaps = {30, 30, 16, 26, 16, 12, 26, 26, 12, 30, 48,
                                  30, 16, 12, 26, 48, 26, 30, 30, 26, 48, 26};
    Decoded d = decodeGaps(gaps);
    EXPECT_EQ(d.result, -1);
    EXPECT_EQ(d.text, "#");
}

// Random lists: the decoder always ends, within its text and its lists (the sanitizers watch the indexes).
TEST(Cmc7, RandomListsEndWithinBounds) {
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        int n = std::uniform_int_distribution<int>(0, kCmc7ListSize)(random);
        int high = std::uniform_int_distribution<int>(20, 400)(random);
        std::vector<uint16_t> gaps(static_cast<size_t>(n));
        std::vector<uint8_t> levels(static_cast<size_t>(n));
        for (auto& g : gaps)
            g = uint16_t(std::uniform_int_distribution<int>(1, high)(random));
        for (auto& l : levels)
            l = uint8_t(random());
        Decoded d = decodeGaps(gaps, levels);
        ASSERT_LE(d.text.size(), kCmc7MaxText);
        ASSERT_TRUE(d.result == 1 || d.result == -1 || d.result == 0);
    }
}

TEST(Cmc7, RandomWaveformsEndWithinBounds) {
    std::mt19937 random(11);
    for (int round = 0; round < 40; ++round) {
        std::vector<uint8_t> samples(kCmc7Samples);
        for (auto& s : samples)
            s = uint8_t(random());
        auto d = std::make_unique<Cmc7Decoder>();
        d->setSamples(samples.data(), int(samples.size()));
        d->cmc7FindPeaks(int(samples.size()));
        ASSERT_LE(d->gapCount(), kCmc7ListSize);
        char out[kCmc7MaxText + 1];
        int length = 0;
        d->cmc7DecodeLine(out, length);
        ASSERT_LE(size_t(length), kCmc7MaxText);
    }
}

} // namespace
