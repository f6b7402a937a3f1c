// The magnetic head's waveform of a CMC7 code line, as data areas 43-46 and 48 serve it.
//
// Samples run last printed character first, on a baseline of 128: a quiet lead-in of 80 samples (+-1),
// then per character seven strokes, six valley-to-valley gaps in sample order, wide (26 +-1) at the bits
// of the character's mask and narrow (17) elsewhere. A stroke rises to +40, falls over 8 samples to a
// valley at -40 and recovers over 3. Characters are 60 apart, a run of blanks 150 (one blank); a
// character outside the set is an irregular group of three wide gaps. The end is padded with the
// baseline to a multiple of 4, at most kMaxWaveform samples.
#pragma once
#include "stack/stackContents.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cqsim {

inline constexpr int kWaveBaseline = 128;
inline constexpr int kWaveLeadIn = 80;
inline constexpr int kNarrowGap = 17, kWideGap = 26, kCharGap = 60, kBlankGap = 150;
inline constexpr size_t kMaxWaveform = 17404;

struct Waveform {
    std::vector<uint8_t> samples;         // a multiple of 4
    std::vector<uint16_t> peaks, valleys; // where the strokes were placed (none for loaded samples)
    uint16_t valleyBefore = 0;            // where the first stroke leaves the baseline
    std::vector<std::string> warnings;
};

// The mask of a character's wide gaps (bit k: gap k in sample order); 0 outside the set.
unsigned cmc7Mask(char c);
// The waveform of a text in reading order with the entry's fault; the seed picks the wide gaps' jitter.
Waveform cmc7Waveform(const std::string& text, WaveformEntry::Fault fault, int faultAt, uint32_t seed);
// Samples as given (a file), padded with the baseline to a multiple of 4 and cut at kMaxWaveform.
Waveform loadedWaveform(const std::vector<uint8_t>& samples);

} // namespace cqsim
