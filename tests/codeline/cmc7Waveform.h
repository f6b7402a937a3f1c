// Magnetic head waveforms of CMC7 code lines, made in the test: each stroke is a peak followed eight
// samples later by a valley; gaps are measured valley to valley.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace cqtest {

struct Stroke {
    int valley;     // sample index of the valley
    int peak = 90;  // height of the peak above the baseline
    int depth = 60; // depth of the valley below the baseline
};

struct Cmc7Geometry {
    int narrow = 16;
    int wide = 26;
    int interChar = 48;
    int space = 130; // an intercharacter gap that reads as a blank
    int leadIn = 200;
};

// The strokes of a text written in sample order; ' ' widens the gap before the next character.
std::vector<Stroke> cmc7Strokes(const std::string& text, const Cmc7Geometry& g = {});
// Gaps (valley to valley) of one character with the given mask of wide gaps.
std::vector<int> cmc7CharGaps(unsigned mask, const Cmc7Geometry& g = {});
// Strokes whose valleys follow the gaps, starting at first.
std::vector<Stroke> strokesFromGaps(const std::vector<int>& gaps, int first);
// The samples: baseline 100 and triangular bumps; noise adds a deterministic +-amplitude jitter.
std::vector<uint8_t> renderWaveform(const std::vector<Stroke>& strokes, int length, int noise = 0,
                                    unsigned seed = 1);

} // namespace cqtest
