/*
 * Builds synthetic head samples in stages: a character becomes a six-bit mask, the mask six gaps,
 * the gaps a list of valley positions, and those positions bytes around a baseline of 100. A test
 * can enter at the gap or stroke stage to shape damaged lines by hand. The stages share no state,
 * so equal arguments give equal samples, noise included.
 */
#include "cmc7Waveform.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

namespace cqtest {
namespace {

// Bit 0 stands for the first gap, and each mask has two bits set. '0' is 0x0C, bits 2 and 3, which
// gives the default gaps 16, 16, 26, 26, 16, 16.
unsigned maskOf(char c) {
    switch (c) {
    case '0':
        return 0x0C;
    case '1':
        return 0x22;
    case '2':
        return 0x18;
    case '3':
        return 0x28;
    case '4':
        return 0x24;
    case '5':
        return 0x06;
    case '6':
        return 0x0A;
    case '7':
        return 0x30;
    case '8':
        return 0x12;
    case '9':
        return 0x14;
    case '>':
        return 0x21;
    case '<':
        return 0x05;
    case '+':
        return 0x09;
    case '-':
        return 0x11;
    case '#':
        return 0x03;
    }
    throw std::invalid_argument("no CMC7 character");
}

} // namespace

std::vector<int> cmc7CharGaps(unsigned mask, const Cmc7Geometry& g) {
    std::vector<int> gaps;
    for (int k = 0; k < 6; ++k)
        gaps.push_back((mask >> k) & 1 ? g.wide : g.narrow);
    return gaps;
}

// Gives one stroke more than there are gaps, so an empty list still yields a stroke at first.
std::vector<Stroke> strokesFromGaps(const std::vector<int>& gaps, int first) {
    std::vector<Stroke> strokes{{first}};
    for (int gap : gaps)
        strokes.push_back({strokes.back().valley + gap});
    return strokes;
}

std::vector<Stroke> cmc7Strokes(const std::string& text, const Cmc7Geometry& g) {
    std::vector<int> gaps;
    bool first = true;
    // A blank only replaces the gap that is waiting, so several blanks in a row widen it once, and
    // blanks at either end of the text add nothing.
    int pending = g.interChar;
    for (char c : text) {
        if (c == ' ') {
            pending = g.space;
            continue;
        }
        if (!first) gaps.push_back(pending);
        first = false;
        pending = g.interChar;
        for (int gap : cmc7CharGaps(maskOf(c), g))
            gaps.push_back(gap);
    }
    return strokesFromGaps(gaps, g.leadIn);
}

std::vector<uint8_t> renderWaveform(const std::vector<Stroke>& strokes, int length, int noise,
                                    unsigned seed) {
    std::vector<double> level(static_cast<size_t>(length), 100.0);
    auto bump = [&](int centre, double height) {
        // The weights are 1/3, 2/3, 1, 2/3, 1/3, so a default valley of depth 60 takes the centre
        // sample from 100 to 40.
        for (int d = -2; d <= 2; ++d) {
            int i = centre + d;
            if (i >= 0 && i < length) level[size_t(i)] += height * (1.0 - std::abs(d) / 3.0);
        }
    };
    for (const Stroke& s : strokes) {
        bump(s.valley - 8, s.peak);
        bump(s.valley, -s.depth);
    }
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> jitter(-noise, noise);
    std::vector<uint8_t> out(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) {
        int v = int(std::lround(level[size_t(i)])) + (noise ? jitter(random) : 0);
        out[size_t(i)] = uint8_t(std::clamp(v, 0, 255));
    }
    return out;
}

} // namespace cqtest
