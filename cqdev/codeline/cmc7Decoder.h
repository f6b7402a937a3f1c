// CMC7 from the magnetic waveform: valleys of the signal give the gaps between magnetised strokes; six
// gaps make a character, whose two longest gaps select it. Recovery steps handle missed and extra strokes.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kCmc7Samples = 17408;
constexpr int kCmc7ListSize = 512;
constexpr size_t kCmc7MaxText = 127;

// The thresholds in samples of one parameter set.
struct Cmc7Parameters {
    uint16_t word[12];
    uint16_t syncBound;
};
extern const uint16_t cmc7ParameterSet[4][12];
// The set in use: the first, with the synchronisation bound from the fourth word of the third.
Cmc7Parameters cmc7Parameters();

// One character of the fifteen, from the six-bit mask of its two long gaps; '?' for any other mask.
char cmc7CharFromGaps(unsigned mask);

class Cmc7Decoder {
  public:
    static constexpr int kNoChar = 2;
    static constexpr unsigned kStatusError = 0x1, kStatusSynchronised = 0x4;

    Cmc7Decoder();
    void reset();
    // The samples the peak finder reads (count is limited to kCmc7Samples).
    void setSamples(const uint8_t* samples, int count);
    // Fills the lists from the samples; the mean level.
    int cmc7FindPeaks(int count);
    // Decodes the distance list into out (kCmc7MaxText characters and the end): 1 clean, -1 with a reject
    // or lost alignment, 0 with fewer than six distances (empty text).
    int cmc7DecodeLine(char* out, int& length);
    // Sets the distance and level lists directly (tests of the decoder alone); at most kCmc7ListSize each.
    void setGaps(const uint16_t* distances, const uint8_t* levels, int count);

    int gapCount() const { return gaps_; }
    const uint16_t* distances() const { return distance_; }
    const uint8_t* levels() const { return level_; }
    int peakCount() const { return peaks_; }
    int valleyCount() const { return valleys_; }
    const uint16_t* peakList() const { return peak_; }
    const uint16_t* valleyList() const { return valley_; }
    unsigned status() const { return status_; }
    bool peakError() const { return peakError_; }

  private:
    // Guard entries behind every list, so that the recovery steps that look a few entries ahead of the
    // character read zeros rather than past the end.
    static constexpr int kSlack = 16;

    int cmc7DecodeChar();
    int cmc7DecodeIrregular(int result);
    int cmc7DecodeEightGaps(int result);
    int cmc7FixShortGaps();
    int cmc7CheckPolarity();
    void cmc7SkipToNextChar(char* out, size_t& n);
    void cmc7NoteGap(unsigned v);
    void cmc7SkipNoise();
    void cmc7Trim(char* text);
    void clearStatistics();
    int decideSix(int topMargin);
    int rereadSix(const bool* mergeWithPrevious, int limit);
    int hiddenValleys(int from, int to, int step, int* found, int capacity) const;
    uint16_t dist(int i) const { return i >= 0 && i < kCmc7ListSize + 2 ? distance_[i] : 0; }
    uint8_t lvl(int i) const { return i >= 0 && i < kCmc7ListSize ? level_[i] : 0; }
    int sample(int i) const { return i >= 0 && i < sampleCount_ ? samples_[i] : 0; }
    void put(char* out, size_t& n, char c) const;

    Cmc7Parameters p_;
    uint16_t samples_[kCmc7Samples];
    int sampleCount_ = 0;
    uint16_t peak_[kCmc7ListSize + kSlack];
    uint16_t valley_[kCmc7ListSize + kSlack];
    uint16_t gapStart_[kCmc7ListSize + kSlack];
    uint16_t distance_[kCmc7ListSize + kSlack];
    uint8_t level_[kCmc7ListSize + kSlack];
    int peaks_ = 0, valleys_ = 0, gaps_ = 0;
    int readPos_ = 0, charStart_ = 0;
    unsigned status_ = 0;
    bool peakError_ = false;
    // Statistics of the character being decoded.
    int g_ = 0;
    unsigned top1_ = 0, top2_ = 0, top3_ = 0, fourth_ = 0;
    unsigned mask1_ = 0, mask2_ = 0;
    unsigned lastD_ = 0;
};
