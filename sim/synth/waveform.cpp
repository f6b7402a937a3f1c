/*
 * Builds the samples of a CMC7 line in two steps: first a list of strokes, held as valley
 * positions in rising order, then the levels drawn from that list. Faults change the list rather
 * than the samples, so the length, peaks and valleys follow from the strokes as placed. One
 * generator supplies the jitter of the gaps and then that of the lead-in, so the order of the
 * draws decides what a seed yields. Loaded samples skip all this and are only cut and padded.
 */
#include "synth/waveform.h"
#include "synth/random.h"

#include <algorithm>
#include <cstdlib>

namespace cqsim {
namespace {

constexpr int kSwing = 40;
constexpr int kFall = 8;     // peak to valley
constexpr int kRecover = 3;  // valley back to the baseline
constexpr int kRise = 3;     // baseline to peak
// Bits 0, 2 and 4 give three wide gaps, where each character in the table of cmc7Mask has two.
constexpr unsigned kIrregular = 0x15;

struct Stroke {
    int valley;
    bool inverted = false;
};

// The gaps of a mask; the irregular group's three wide gaps are equal, so no two of them stand out.
void pushGaps(std::vector<Stroke>& strokes, unsigned mask, Random& random) {
    // Needs a stroke already in the list to measure from; the six gaps then complete a group of
    // seven strokes.
    for (int k = 0; k < 6; ++k) {
        int jitter = mask == kIrregular ? 0 : random.next(1);
        int gap = (mask >> k) & 1 ? kWideGap + jitter : kNarrowGap;
        strokes.push_back({strokes.back().valley + gap});
    }
}

// A stroke: the rise to the peak, the fall to the valley and the recovery, added to the baseline; an
// inverted one dips first and then peaks.
void drawStroke(std::vector<int>& level, const Stroke& s) {
    const int sign = s.inverted ? -1 : 1;
    const int peak = s.valley - kFall;
    auto add = [&](int i, int v) {
        if (i >= 0 && i < int(level.size())) level[size_t(i)] = kWaveBaseline + sign * v;
    };
    // An upright stroke rises by 13, 26 and 40, falls by 10 a sample to -40 and recovers through
    // -27 and -14. The sample at valley + 3 is left at the baseline.
    for (int i = 1; i <= kRise; ++i)
        add(peak - kRise + i, kSwing * i / kRise);
    for (int i = 1; i <= kFall; ++i)
        add(peak + i, kSwing - 2 * kSwing * i / kFall);
    for (int i = 1; i < kRecover; ++i)
        add(s.valley + i, -kSwing + kSwing * i / kRecover);
}

} // namespace

unsigned cmc7Mask(char c) {
    static const struct {
        char c;
        unsigned mask;
    } kTable[] = {{'0', 0x0C}, {'1', 0x22}, {'2', 0x18}, {'3', 0x28}, {'4', 0x24}, {'5', 0x06}, {'6', 0x0A},
                  {'7', 0x30}, {'8', 0x12}, {'9', 0x14}, {'>', 0x21}, {'<', 0x05}, {'+', 0x09}, {'-', 0x11},
                  {'#', 0x03}};
    for (const auto& e : kTable)
        if (e.c == c) return e.mask;
    return 0;
}

Waveform cmc7Waveform(const std::string& text, WaveformEntry::Fault fault, int faultAt, uint32_t seed) {
    using Fault = WaveformEntry::Fault;
    Waveform w;
    Random random(seed);
    const bool atCharacter = fault == Fault::Missing || fault == Fault::Extra || fault == Fault::Inverted;
    // This only warns: no printed character matches such a position in the loop below, so the line
    // is built without the fault.
    if (atCharacter && (faultAt < 1 || size_t(faultAt) > text.size() || text[size_t(faultAt) - 1] == ' ')) {
        w.warnings.push_back("waveform fault at character " + std::to_string(faultAt) +
                             ", which the line does not have");
    }
    std::vector<Stroke> strokes;
    // The first valley is at sample 92 and its peak at 84, so the rise starts at 82, clear of the
    // lead-in that ends at 79.
    const int first = kWaveLeadIn + kRise + kFall + 1;
    if (fault == Fault::Noise) {
        // Strokes too far apart and too close to be characters, before the line proper.
        for (int gap : {0, 41, 9, 33, 12})
            strokes.push_back({(strokes.empty() ? first : strokes.back().valley) + gap});
    }
    bool blank = false;
    if (fault != Fault::Flat) {
        for (size_t k = text.size(); k-- > 0;) { // the last printed character comes first
            char c = text[k];
            if (c == ' ') {
                blank = true;
                continue;
            }
            // With an empty list the first stroke keeps its fixed place, so blanks at the end of
            // the text add no gap.
            if (strokes.empty())
                strokes.push_back({first});
            else
                strokes.push_back({strokes.back().valley + (blank ? kBlankGap : kCharGap)});
            blank = false;
            const size_t from = strokes.size() - 1;
            unsigned mask = cmc7Mask(c);
            pushGaps(strokes, mask ? mask : kIrregular, random);
            if (!atCharacter || size_t(faultAt) != k + 1) continue;
            if (fault == Fault::Missing) {
                // Jitter aside, the gaps 17, 17, 26, 26, 17, 17 of '0' become 17, 17, 52, 17, 17.
                strokes.erase(strokes.begin() + long(from + 3)); // two gaps become one: five in all
            } else if (fault == Fault::Extra) {
                // A stroke in the middle of the character's widest gap: seven gaps.
                size_t widest = from + 1;
                // The first of equally wide gaps wins. Splitting it moves no other stroke, so the
                // character keeps its overall width.
                for (size_t i = from + 1; i < strokes.size(); ++i)
                    if (strokes[i].valley - strokes[i - 1].valley > strokes[widest].valley - strokes[widest - 1].valley)
                        widest = i;
                int mid = (strokes[widest].valley + strokes[widest - 1].valley) / 2;
                strokes.insert(strokes.begin() + long(widest), Stroke{mid});
            } else {
                strokes[from + 3].inverted = true;
            }
        }
    }
    // Leaves room for the last recovery: a lone '0' without jitter has its last valley at 212 and
    // needs 216 samples.
    size_t length = strokes.empty() ? size_t(kWaveLeadIn) : size_t(strokes.back().valley + kRecover + 1);
    length = (length + 3) / 4 * 4;
    if (length > kMaxWaveform) {
        w.warnings.push_back("the code line needs " + std::to_string(length) + " samples; the area holds " +
                             std::to_string(kMaxWaveform));
        length = kMaxWaveform;
    }
    std::vector<int> level(length, kWaveBaseline);
    for (int i = 0; i < kWaveLeadIn && size_t(i) < length; ++i)
        level[size_t(i)] += random.next(1);
    for (const Stroke& s : strokes) {
        // Valleys rise through the list, so the first stroke that does not fit ends the drawing;
        // peaks and valleys then hold only strokes drawn whole.
        if (size_t(s.valley + kRecover) >= length) break;
        drawStroke(level, s);
        w.peaks.push_back(uint16_t(s.valley - kFall));
        w.valleys.push_back(uint16_t(s.valley));
    }
    if (!w.peaks.empty()) w.valleyBefore = uint16_t(w.peaks.front() - kRise);
    w.samples.resize(length);
    for (size_t i = 0; i < length; ++i)
        w.samples[i] = uint8_t(std::clamp(level[i], 0, 255));
    return w;
}

Waveform loadedWaveform(const std::vector<uint8_t>& samples) {
    Waveform w;
    w.samples = samples;
    if (w.samples.size() > kMaxWaveform) {
        w.warnings.push_back("the waveform file holds " + std::to_string(samples.size()) + " samples; the area " +
                             std::to_string(kMaxWaveform));
        w.samples.resize(kMaxWaveform);
    }
    // The limit is itself a multiple of 4, so the padding cannot push a cut waveform past it.
    w.samples.resize((w.samples.size() + 3) / 4 * 4, uint8_t(kWaveBaseline));
    return w;
}

} // namespace cqsim
