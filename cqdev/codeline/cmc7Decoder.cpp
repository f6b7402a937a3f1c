/*
 * Reads CMC-7 text from the distances between the valleys of a sampled signal. cmc7FindPeaks
 * builds the list of gaps from the samples, or setGaps supplies it; cmc7DecodeLine then walks it
 * with readPos_ and lets cmc7DecodeChar take one group at a time. Six gaps make a character, and
 * the places of the two widest choose it. Groups of another size are repaired by splitting gaps at
 * valleys found in the samples or by joining gaps at a false valley. The steps share charStart_,
 * g_ and the ranking kept by cmc7NoteGap.
 */
#include "cmc7Decoder.h"

#include <algorithm>
#include <cstring>

const uint16_t cmc7ParameterSet[4][12] = {
    {12, 21, 22, 34, 31, 40, 120, 147, 3, 4, 18, 6},
    {18, 32, 33, 53, 52, 62, 188, 231, 7, 6, 29, 9},
    {21, 29, 30, 46, 45, 54, 136, 210, 4, 4, 18, 6},
    {32, 46, 47, 72, 71, 86, 214, 328, 8, 6, 29, 9},
};

Cmc7Parameters cmc7Parameters() {
    Cmc7Parameters p{};
    memcpy(p.word, cmc7ParameterSet[0], sizeof p.word);
    // Only this bound comes from row 2: gaps of 12 to 46 pass cmc7SkipNoise, while decideSix
    // accepts none above 34.
    p.syncBound = cmc7ParameterSet[2][3];
    return p;
}

namespace {

enum Word {
    kSyncMin,
    kHiddenStroke,
    kUnused,
    kLongestGap,
    kInterChar,
    kFiveGapNext,
    kSpace,
    kMaxWidth,
    kTopMargin,
    kPeakValleyMin,
    kPeakValleyMax,
    kValleyMin
};

struct CharEntry {
    unsigned char mask;
    char c;
};
// Bit k stands for gap k of the character. The fifteen masks are all the pairs that six gaps
// allow.
constexpr CharEntry kCharTable[] = {
    {0x0C, '0'}, {0x22, '1'}, {0x18, '2'}, {0x28, '3'}, {0x24, '4'}, {0x06, '5'}, {0x0A, '6'}, {0x30, '7'},
    {0x12, '8'}, {0x14, '9'}, {0x21, '>'}, {0x05, '<'}, {0x09, '+'}, {0x11, '-'}, {0x03, '#'},
};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool within(int v, int low, int high) {
    return v > low && v < high;
}

} // namespace

char cmc7CharFromGaps(unsigned mask) {
    for (const CharEntry& e : kCharTable)
        if (e.mask == mask) return e.c;
    return '?';
}

Cmc7Decoder::Cmc7Decoder() : p_(cmc7Parameters()) {
    reset();
}

void Cmc7Decoder::reset() {
    memset(peak_, 0, sizeof peak_);
    memset(valley_, 0, sizeof valley_);
    memset(gapStart_, 0, sizeof gapStart_);
    memset(distance_, 0, sizeof distance_);
    memset(level_, 0, sizeof level_);
    peaks_ = valleys_ = gaps_ = 0;
    readPos_ = charStart_ = 0;
    status_ = 0;
    peakError_ = false;
    clearStatistics();
    g_ = 0;
}

void Cmc7Decoder::setSamples(const uint8_t* samples, int count) {
    sampleCount_ = std::clamp(count, 0, kCmc7Samples);
    for (int i = 0; i < sampleCount_; ++i)
        samples_[i] = samples[i];
}

void Cmc7Decoder::setGaps(const uint16_t* distances, const uint8_t* levels, int count) {
    reset();
    gaps_ = std::clamp(count, 0, kCmc7ListSize);
    for (int i = 0; i < gaps_; ++i) {
        // A zero would end the list early: the smallest gap is one sample.
        distance_[i] = distances[i] ? distances[i] : 1;
        level_[i] = levels ? levels[i] : 0;
    }
}

void Cmc7Decoder::clearStatistics() {
    top1_ = top2_ = top3_ = fourth_ = 0;
    mask1_ = mask2_ = 0;
}

void Cmc7Decoder::put(char* out, size_t& n, char c) const {
    if (n < kCmc7MaxText) out[n++] = c;
}

int Cmc7Decoder::cmc7FindPeaks(int count) {
    reset();
    count = std::clamp(count, 0, sampleCount_);
    int i = 0, high = 0, low = 255, sum = 0;
    for (; i < 65 && i < count; ++i) {
        int s = sample(i);
        high = std::max(high, s);
        low = std::min(low, s);
        sum += s;
    }
    const int mean = (sum / 64) & 0xFF;
    // The line begins at the first later sample more than 4 above the highest of the lead-in; the
    // scan starts four samples earlier to include the rise.
    const int threshold = (high + 4) & 0xFF;
    while (i < count && sample(i) <= threshold)
        ++i;
    if (i >= count) return mean;
    i = std::max(0, i - 4);

    int level = (high + low) / 2 - 1;
    int x = 0, plateau = 0, previousExtreme = 0, n = 0, fall = 0;
    int previous = sample(i);
    int lastPeak = 0, accepted = 0;
    bool rising = true;
    const int w9 = p_.word[kPeakValleyMin], w10 = p_.word[kPeakValleyMax];
    while (i < count) {
        const int s = sample(i);
        bool readAgain = false;
        ++n;
        if (rising) {
            if (s == level) {
                ++plateau;
                n = 0;
            } else if (s > level) {
                x = i, level = s, plateau = 0, n = 0;
            } else {
                if (s >= previous) n = 0;
                // An extreme counts only once the signal has moved more than h away from it: 12
                // for a swing across the mean, else 8.
                int h = level > mean && previousExtreme < mean ? 12 : 8;
                if (level - s > h && x != 0) {
                    // The middle of a flat top: samples 40 to 44 give x = 40, plateau = 4 and a
                    // peak at 42.
                    lastPeak = x + plateau / 2;
                    if (peaks_ < kCmc7ListSize) peak_[peaks_++] = uint16_t(lastPeak);
                    previousExtreme = level;
                    // The same sample is read again as a falling one, so that level leaves the
                    // peak and follows the descent.
                    readAgain = true;
                    rising = false;
                    if (!(status_ & kStatusSynchronised)) cmc7SkipNoise();
                }
            }
        } else {
            if (s == level) {
                ++plateau;
            } else if (s < level) {
                x = i, level = s, plateau = 0, fall = n;
            } else {
                n = 0;
                int h = level < mean && previousExtreme > mean ? 12 : 8;
                if (s - level > h && x != 0) {
                    const int v = x + plateau / 2;
                    const bool first = valleys_ == 0;
                    const int before = first ? 0 : valley_[valleys_ - 1];
                    if (valleys_ < kCmc7ListSize) valley_[valleys_++] = uint16_t(v);
                    // A valley is refused when neither its distance from the peak nor its descent
                    // is in range, or when it lies too close to the valley before. accepted then
                    // stays, so the next gap spans both: 100, a refused 115 and 130 give one gap
                    // of 30.
                    if (first) {
                        accepted = v;
                    } else if (!within(v - lastPeak, w9, w10) && !within(fall, w9, w10)) {
                        peakError_ = true;
                    } else if (v - before > p_.word[kValleyMin]) {
                        if (gaps_ < kCmc7ListSize) {
                            distance_[gaps_] = uint16_t(v - accepted);
                            gapStart_[gaps_] = uint16_t(accepted);
                            // The signal at the valley just before v. Unless a valley was refused,
                            // that one opens the gap, and the repair routines judge by this level
                            // whether it is false.
                            level_[gaps_] = uint8_t(sample(before));
                            ++gaps_;
                        }
                        accepted = v;
                    } else {
                        peakError_ = true;
                    }
                    previousExtreme = level;
                    readAgain = true;
                    x = 0;
                    rising = true;
                }
            }
        }
        previous = s;
        if (!readAgain) ++i;
    }
    return mean;
}

// Runs at each new peak until five gaps in a row are in range. Reading resumes after the gap that
// fails: 20, 5, 18 moves the start on by two.
void Cmc7Decoder::cmc7SkipNoise() {
    if (gaps_ - readPos_ < 6) return;
    for (int k = 0; k < 5; ++k) {
        unsigned d = distance_[readPos_ + k];
        if (d < p_.word[kSyncMin] || d > p_.syncBound) {
            readPos_ += k + 1;
            return;
        }
    }
    status_ |= kStatusSynchronised;
}

// Takes g_ as the place of the gap, so it must be set before the call. Of equal widths the earlier
// stays first. Only the two widest keep a place; the third serves the margin test.
void Cmc7Decoder::cmc7NoteGap(unsigned v) {
    const unsigned position = g_ < 32 ? 1u << g_ : 0;
    if (v <= fourth_) return;
    if (v <= top3_) {
        fourth_ = v;
    } else if (v <= top2_) {
        top3_ = v;
    } else if (v <= top1_) {
        top3_ = top2_;
        top2_ = v;
        mask2_ = position;
    } else {
        top3_ = top2_;
        top2_ = top1_;
        mask2_ = mask1_;
        top1_ = v;
        mask1_ = position;
    }
}

// Gaps 15, 16, 27, 28, 15, 14: the second widest leads the third by 11, above a margin of 3, and
// 28 is within 34, so bits 2 and 3 make 0x0C, the character 0.
int Cmc7Decoder::decideSix(int topMargin) {
    if (int(top2_) - int(top3_) >= topMargin && top1_ <= p_.word[kLongestGap])
        return cmc7CharFromGaps(mask1_ | mask2_);
    return '?';
}

// Ranks the group again from charStart_, adding each marked gap to the one before: 15, 16, 13, 14,
// 28, 15, 14 with entry 3 marked gives 27 as the third gap. readPos_ stays, and g_ is only
// borrowed as the place counter.
int Cmc7Decoder::rereadSix(const bool* mergeWithPrevious, int limit) {
    const int savedG = g_;
    clearStatistics();
    int index = 0, noted = 0;
    while (noted < 6) {
        unsigned d = dist(charStart_ + index);
        if (d == 0) break;
        ++index;
        while (index < limit && mergeWithPrevious[index] && dist(charStart_ + index) != 0)
            d += dist(charStart_ + index++);
        g_ = noted++;
        cmc7NoteGap(d);
    }
    g_ = savedG;
    return noted;
}

// A valley whose level is at least 5 above the others is taken as false: it split a real gap, so
// gaps p - 1 and p are joined. Without one the caller's result stands.
int Cmc7Decoder::cmc7DecodeIrregular(int result) {
    int highest = 0, second = 0, p = 0;
    for (int k = 0; k <= g_ && k <= 15; ++k) {
        int v = lvl(charStart_ + k);
        if (v > highest) {
            second = highest;
            highest = v;
            p = k;
        } else if (v > second) {
            second = v;
        }
    }
    if (highest - second < 5) return result;
    // The group began at the false valley; kNoChar makes cmc7DecodeLine move one gap on and try
    // again.
    if (p == 0) return kNoChar;
    // Gap 6 then belongs to the distance behind the character. In a group of seven, gap 7 is what
    // cmc7DecodeLine measures next, so it must hold the full width.
    if (p == 7 && charStart_ + 7 < gaps_) {
        distance_[charStart_ + 7] =
            uint16_t(std::min(0xFFFF, distance_[charStart_ + 7] + distance_[charStart_ + 6]));
        level_[charStart_ + 7] = level_[charStart_ + 6];
    }
    bool merge[16] = {};
    merge[p] = true;
    if (rereadSix(merge, 16) != 6) return '?';
    return decideSix(p_.word[kTopMargin]);
}

// Expects two false valleys, both more than 4 above the third highest level, whose removal turns
// eight gaps into six.
int Cmc7Decoder::cmc7DecodeEightGaps(int result) {
    int h1 = 0, h2 = 0, h3 = 0, p1 = 0, p2 = 0;
    for (int k = 0; k <= 8; ++k) {
        int v = lvl(charStart_ + k);
        if (v > h1) {
            h3 = h2, h2 = h1, p2 = p1, h1 = v, p1 = k;
        } else if (v > h2) {
            h3 = h2, h2 = v, p2 = k;
        } else if (v > h3) {
            h3 = v;
        }
    }
    if (h1 - h3 <= 4 || h2 - h3 <= 4) return result;
    if (p1 == 0 || p2 == 0) return kNoChar;
    const bool has8 = p1 == 8 || p2 == 8, has7 = p1 == 7 || p2 == 7;
    const int c = charStart_;
    // A false valley 8 lengthens gap 8, the one read next, by gap 7, and by gap 6 as well when
    // valley 7 is false too.
    if (has8 && c + 8 < gaps_) {
        unsigned d = distance_[c + 8] + distance_[c + 7] + (has7 ? distance_[c + 6] : 0);
        distance_[c + 8] = uint16_t(std::min(0xFFFFu, d));
        level_[c + 8] = level_[has7 ? c + 6 : c + 7];
    }
    bool merge[16] = {};
    for (int p : {p1, p2})
        if (p < 8 && !(p == 7 && has8)) merge[p] = true;
    if (rereadSix(merge, 16) != 6) return '?';
    return decideSix(p_.word[kTopMargin]);
}

// Records a low point once the signal has dropped by at least 5 and risen again by more than 5:
// 150, 143, 149 yields the place of 143. A step of -1 searches backwards.
int Cmc7Decoder::hiddenValleys(int from, int to, int step, int* found, int capacity) const {
    int n = 0;
    bool rising = true;
    int high = sample(from), low = 0, lowAt = 0;
    int steps = std::min(std::abs(to - from), kCmc7Samples);
    for (int k = 1, i = from + step; k < steps; ++k, i += step) {
        int s = sample(i);
        if (rising) {
            if (s > high) {
                high = s;
            } else if (high - s >= 5) {
                rising = false;
                low = s, lowAt = i;
            }
        } else if (s < low) {
            low = s, lowAt = i;
        } else if (s - low > 5) {
            if (n < capacity) found[n++] = lowAt;
            rising = true;
            high = s;
        }
    }
    return n;
}

// Treats four or five gaps as a group with undetected valleys: a gap above 21 is split at each
// valley found in the samples, and the parts take consecutive places. A result needs exactly six.
int Cmc7Decoder::cmc7FixShortGaps() {
    const int savedG = g_;
    clearStatistics();
    int position = 0;
    auto note = [&](unsigned v) {
        g_ = position++;
        cmc7NoteGap(v);
    };
    for (int k = 0; k < savedG; ++k) {
        const int index = charStart_ + k;
        const unsigned d = dist(index);
        if (d > p_.word[kHiddenStroke] && index < gaps_) {
            int hidden[8];
            const int start = gapStart_[index], end = start + int(d);
            const int n = hiddenValleys(start, end, 1, hidden, 8);
            int from = start;
            for (int j = 0; j < n; ++j) {
                note(unsigned(hidden[j] - from));
                from = hidden[j];
            }
            note(unsigned(end - from));
        } else {
            note(d);
        }
    }
    g_ = savedG;
    int result = '?';
    if (position == 6) {
        result = decideSix(p_.word[kTopMargin]);
    } else if (position == 5 && charStart_ >= 1 && charStart_ < gaps_) {
        const int first = gapStart_[charStart_];
        int hidden[1];
        // With five gaps the first stroke may be missing, so the nearest valley before the group
        // is sought. Its gap takes place 0, which is why both masks first move up one bit.
        if (hiddenValleys(first, gapStart_[charStart_ - 1], -1, hidden, 1) == 1) {
            mask1_ <<= 1;
            mask2_ <<= 1;
            g_ = 0;
            cmc7NoteGap(unsigned(first - hidden[0]));
            g_ = savedG;
            result = decideSix(p_.word[kTopMargin]);
        }
    }
    return result;
}

// Checks six gaps that no wide gap follows. Returns 0 to keep the group, 1 when the valley between
// gaps 6 and 7 is false (gap 7 then holds both and the caller skips gap 6), 2 when the opening
// valley is false.
int Cmc7Decoder::cmc7CheckPolarity() {
    int highest = 0, second = 0, p = 0;
    for (int k = 0; k <= 7; ++k) {
        int v = lvl(charStart_ + k);
        if (v > highest) {
            second = highest;
            highest = v;
            p = k;
        } else if (v > second) {
            second = v;
        }
    }
    const int spread = highest - second;
    if (spread > 10 && p == 7) {
        if (charStart_ + 7 < gaps_)
            distance_[charStart_ + 7] =
                uint16_t(std::min(0xFFFF, distance_[charStart_ + 7] + distance_[charStart_ + 6]));
        return 1;
    }
    if (p != 0) return 0;
    if (spread > 20) return 2;
    auto peakValue = [&](int k) {
        int index = charStart_ + k;
        return index < peaks_ ? sample(peak_[index]) : 0;
    };
    int lowest = 256;
    for (int k = 1; k <= 6; ++k)
        lowest = std::min(lowest, peakValue(k));
    if (peakValue(0) >= lowest) return 0;
    if (spread > 10) return 2;
    if (spread < 7 || highest - lvl(charStart_ + 7) < 13) return 0;
    return 2;
}

int Cmc7Decoder::cmc7DecodeChar() {
    charStart_ = readPos_;
    clearStatistics();
    g_ = 0;
    uint16_t width = 0;
    lastD_ = 0;
    for (;;) {
        const unsigned d = dist(readPos_);
        lastD_ = d;
        if (d == 0) break;
        // With fewer gaps, 31 alone cannot end the group, as a character's own gap may reach 34.
        // readPos_ stays on the closing gap for cmc7DecodeLine.
        if (g_ >= 6 && d >= p_.word[kInterChar]) break;
        // After five gaps a wide one may be the sixth; it is taken as the end unless the next is
        // 40 or more.
        if (g_ == 5 && d >= p_.word[kInterChar] && dist(readPos_ + 1) < p_.word[kFiveGapNext]) break;
        width = uint16_t(width + d);
        if (width > p_.word[kMaxWidth]) break;
        cmc7NoteGap(d);
        ++g_;
        ++readPos_;
    }
    if (g_ < 3) return kNoChar;
    if (g_ == 8) return cmc7DecodeEightGaps('?');
    if (g_ == 6) {
        // Six regular gaps need a lead of only 1 (3 - 2) over the third widest.
        int c = decideSix(p_.word[kTopMargin] - 2);
        if (lastD_ < p_.word[kInterChar]) {
            int r = cmc7CheckPolarity();
            if (r == 2) c = kNoChar;
            if (r == 1) ++readPos_;
        }
        return c;
    }
    if (g_ == 4 || g_ == 5) return cmc7DecodeIrregular(cmc7FixShortGaps());
    return cmc7DecodeIrregular('?');
}

// Regains alignment after a group without a closing gap: reads on to a gap of 31 or more and steps
// back six, leaving a ? for each stretch wider than 147.
void Cmc7Decoder::cmc7SkipToNextChar(char* out, size_t& n) {
    const int start = readPos_;
    unsigned sum = 0;
    for (int i = start;; ++i) {
        const unsigned d = dist(i);
        if (d == 0) {
            readPos_ = i;
            return;
        }
        if (sum > p_.word[kMaxWidth]) {
            put(out, n, '?');
            sum = 0;
        }
        if (d >= p_.word[kInterChar] && i - start > 10 - g_) {
            // Back to the start of the character that ends at this gap; always past the start of the
            // character decoded last, so that the line moves on.
            readPos_ = std::max(i - 6, charStart_ + 1);
            return;
        }
        sum += d;
    }
}

void Cmc7Decoder::cmc7Trim(char* text) {
    size_t length = strlen(text);
    size_t s = 0;
    while (text[s] == ' ' || text[s] == '?')
        ++s;
    // Leading marks go only when no digit follows them: "? <12" becomes "<12", while "?12" keeps
    // the sign of an unread character.
    if (s > 0 && !isDigit(text[s])) {
        memmove(text, text + s, length - s + 1);
        length -= s;
    }
    while (length > 0 && text[length - 1] == ' ')
        text[--length] = '\0';
    size_t e = length;
    while (e > 0 && (text[e - 1] == '?' || text[e - 1] == ' '))
        --e;
    if (e > 0) {
        // After a closing symbol the rest is cut; after a last digit up to nine unread characters
        // stay.
        const char c = text[e - 1];
        if (!isDigit(c) && c != ' ')
            text[e] = '\0';
        else if (length > e - 1 + 10)
            text[e - 1 + 10] = '\0';
    }
    if (strchr(text, '?')) status_ |= kStatusError;
}

int Cmc7Decoder::cmc7DecodeLine(char* out, int& length) {
    const int end = std::min(gaps_, kCmc7ListSize);
    // A closing gap of 256, above the character and space limits of 31 and 120, then the 0 that
    // ends the walk; the array needs two entries beyond kCmc7ListSize.
    distance_[end] = 256;
    distance_[end + 1] = 0;
    status_ = 0;
    memset(out, 0, 50);
    length = 0;
    // Reading starts where cmc7SkipNoise left readPos_; fewer than six gaps give an empty text and
    // 0.
    if (end - readPos_ < 6) return 0;
    size_t n = 0;
    int misaligned = 0;
    const int w4 = p_.word[kInterChar], w6 = p_.word[kSpace];
    while (dist(readPos_) != 0) {
        int c = cmc7DecodeChar();
        while (c == kNoChar && dist(readPos_) != 0) {
            if (n > 0 && out[n - 1] != ' ' && int(dist(readPos_) + dist(readPos_ - 1)) > w6) put(out, n, ' ');
            ++readPos_;
            c = cmc7DecodeChar();
        }
        if (c == kNoChar) c = '?';
        put(out, n, char(c));
        const unsigned d = dist(readPos_);
        if (d == 0) break;
        ++readPos_;
        // A group not followed by a gap of 31 or more is out of step. Twice in a row the line is
        // realigned; after that it reads on and reports an error.
        if (int(d) >= w4) {
            misaligned = 0;
            if (int(d) >= w6) put(out, n, ' ');
        } else if (misaligned < 2) {
            --readPos_;
            cmc7SkipToNextChar(out, n);
            ++misaligned;
        } else {
            status_ |= kStatusError;
        }
    }
    out[n] = '\0';
    cmc7Trim(out);
    length = int(strlen(out));
    return (status_ & kStatusError) ? -1 : 1;
}
