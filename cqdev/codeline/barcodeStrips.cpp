/*
 * Reads a barcode from a bit image of six bytes per column, one byte for each strip.
 * decodeBarcodeBits copies the samples into one shared state, clears the strips, lets
 * massSamplesToWidths turn bar and space edges into width lists, and hands over to
 * massStripsDecode. That ends each list, cuts it at quiet zones, makes the reversed copy and tries
 * the symbol decoders. The order is fixed, as each step reads what the one before left in the
 * state.
 */
#include "barcodeStrips.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kDarkness[256] = {
    0, 1, 0, 2, 0, 2, 2, 4, 0, 2, 2, 3, 2, 3, 4, 5, 0, 2, 1, 3, 2, 3, 3, 5, 2, 3, 3, 4, 3, 4, 5, 6,
    0, 2, 1, 3, 1, 3, 3, 5, 2, 3, 3, 4, 3, 4, 4, 6, 2, 3, 3, 4, 3, 4, 4, 6, 3, 4, 4, 5, 4, 5, 5, 7,
    0, 2, 1, 3, 1, 3, 3, 5, 1, 3, 3, 4, 3, 4, 4, 6, 2, 3, 3, 4, 3, 4, 4, 6, 3, 4, 4, 5, 4, 5, 5, 7,
    2, 3, 3, 4, 3, 4, 4, 6, 3, 4, 4, 5, 4, 5, 5, 7, 3, 4, 4, 5, 4, 5, 5, 7, 5, 6, 6, 7, 6, 7, 7, 8,
    0, 2, 2, 3, 1, 3, 3, 5, 1, 3, 3, 4, 3, 4, 4, 6, 2, 3, 3, 4, 3, 4, 4, 6, 3, 4, 4, 5, 4, 5, 5, 7,
    2, 3, 3, 4, 3, 4, 4, 6, 3, 4, 4, 5, 4, 5, 5, 7, 3, 4, 4, 5, 4, 5, 5, 6, 4, 5, 5, 6, 5, 6, 6, 8,
    2, 3, 3, 4, 3, 4, 4, 6, 3, 4, 4, 5, 4, 5, 5, 7, 3, 4, 4, 5, 4, 5, 5, 7, 4, 5, 5, 6, 5, 6, 6, 8,
    3, 4, 4, 5, 4, 5, 5, 7, 4, 5, 5, 6, 5, 6, 6, 8, 4, 5, 5, 6, 5, 6, 6, 7, 5, 6, 6, 7, 6, 7, 7, 9,
};

constexpr int kBarScore = 6;
// Low enough never to equal kCutMark, yet above kQuietZone, so a capped space still cuts the list.
constexpr uint32_t kMaxWidth = 10000;
constexpr uint32_t kWideSpace = 1700;
constexpr int kCountDown = 25;

// Edge tracking of one strip. forward and reversed point into StripState; lastEdge is a column
// number; wide and countDown steer the shortening of bars after a wide space.
struct Strip {
    uint16_t* forward;
    uint16_t* reversed;
    int capacity;
    int count;
    bool onBar;
    bool seenEdge;
    int lastEdge;
    int wide;
    int lastSpaceScore;
    int countDown;
};

struct StripState {
    uint16_t forward[kStrips - 1][kStripEntries];
    uint16_t forwardLast[3 * kStripEntries];
    uint16_t reversed[kStrips - 1][kStripEntries];
    uint16_t reversedLast[3 * kStripEntries];
    Strip strips[kStrips];
    int counter;
    uint8_t samples[kSampleStreamSize];
    BarcodeConfig config;
};

// Allocated once and kept, so a decode overwrites the lists that stripWidths gave out, and decodes
// must not overlap.
StripState& state() {
    static auto* s = new StripState;
    return *s;
}

void massStripsInit(StripState& s) {
    memset(s.forward, 0, sizeof s.forward);
    memset(s.forwardLast, 0, sizeof s.forwardLast);
    memset(s.reversed, 0, sizeof s.reversed);
    memset(s.reversedLast, 0, sizeof s.reversedLast);
    for (int k = 0; k < kStrips; ++k) {
        Strip& t = s.strips[k];
        t = Strip{};
        t.forward = k < kStrips - 1 ? s.forward[k] : s.forwardLast;
        t.reversed = k < kStrips - 1 ? s.reversed[k] : s.reversedLast;
        t.capacity = k < kStrips - 1 ? kStripEntries : 3 * kStripEntries;
    }
    s.counter = 0;
}

uint32_t edgeWidth(int counter, int lastEdge) {
    int samples = counter - lastEdge;
    // Edges at columns 10 and 14 give 4 * 32 = 128. A difference of 0 arises when the last edge
    // was moved one column on; it still counts as one sample.
    return samples <= 0 ? 32u : uint32_t(samples) * 32u;
}

void append(Strip& t, uint32_t w) {
    t.forward[t.count++] = uint16_t(std::min(w, kMaxWidth));
}

void massSamplesToWidths(StripState& s, int bytes) {
    for (int at = 0; at + kStrips <= bytes; at += kStrips) {
        for (int k = 0; k < kStrips; ++k) {
            Strip& t = s.strips[k];
            // Recording stops eight entries before the end of the list (room for the terminators).
            if (t.count >= t.capacity - 8) continue;
            if (t.countDown > 0) --t.countDown;
            const int d = kDarkness[s.samples[at + k]];
            if (!t.onBar) {
                if (d >= kBarScore) {
                    uint32_t w = edgeWidth(s.counter, t.lastEdge);
                    // The first bar has no earlier edge, so the space before it is left out and
                    // the list starts with a bar. Its distance from column 0 still takes part in
                    // the wide-space test.
                    if (t.seenEdge) append(t, w);
                    if (w > kWideSpace) {
                        t.wide = 2;
                        t.countDown = kCountDown;
                    }
                    t.seenEdge = true;
                    t.lastEdge = s.counter;
                    t.onBar = true;
                } else {
                    t.lastSpaceScore = d;
                }
            } else if (d < kBarScore) {
                uint32_t w = edgeWidth(s.counter, t.lastEdge);
                append(t, w);
                t.lastEdge = s.counter;
                // After a space of 54 samples or more (54 * 32 = 1728), the first bar loses two
                // samples and the second one, if they end before the count-down does. The
                // following space gains them through lastEdge. A bar of five samples gives 160 -
                // 64 = 96.
                if (t.wide && t.countDown) {
                    if (w > uint32_t(t.wide) * 32) {
                        t.forward[t.count - 1] = uint16_t(std::min(w - uint32_t(t.wide) * 32, kMaxWidth));
                        t.lastEdge -= t.wide;
                    }
                    --t.wide;
                }
                // Two weak edge samples that together reach the bar score count as one more bar
                // sample, taken from the darker side. Scores 4 before and 3 after take 32 from the
                // space before, if it is longer than that; 3 and 4 start the next space one column
                // later instead.
                if (t.lastSpaceScore + d >= kBarScore) {
                    t.forward[t.count - 1] =
                        uint16_t(std::min<uint32_t>(t.forward[t.count - 1] + 32u, kMaxWidth));
                    if (d <= t.lastSpaceScore) {
                        if (t.count >= 2 && t.forward[t.count - 2] > 32) t.forward[t.count - 2] -= 32;
                    } else {
                        ++t.lastEdge;
                    }
                }
                t.onBar = false;
            }
        }
        ++s.counter;
    }
}

int massStripsDecode(StripState& s, char* text, int& capacity) {
    uint16_t* forward[kStrips];
    uint16_t* reversed[kStrips];
    for (int k = 0; k < kStrips; ++k) {
        Strip& t = s.strips[k];
        // The last entry is then the space before a bar that never ended; without it the list ends
        // with a bar.
        if (t.onBar && t.count > 0) --t.count;
        for (int z = 0; z < 3; ++z)
            t.forward[t.count + z] = 0;
        massFilterWidths(t.forward, t.capacity);
        reverseWidths(t.reversed, t.capacity, t.forward);
        forward[k] = t.forward;
        reversed[k] = t.reversed;
    }
    int size = capacity;
    int r = decodeBarcodeStrips(s.config, forward, reversed, text, size, kStripEntries);
    if (r != kBarcodeOk && size >= 2) {
        text[0] = '?';
        text[1] = '\0';
    }
    capacity = int(strlen(text));
    return r;
}

} // namespace

int darknessScore(uint8_t byte) {
    return kDarkness[byte];
}

// Compacts the list in place, with write never passing the read position. It moves in pairs of bar
// and space, and a cut mark takes the place of a space, so that each piece starts with a bar at an
// even position.
void massFilterWidths(uint16_t* list, int capacity) {
    const int n = countWidths(list, capacity);
    auto normal = [&](int i) { return i + 1 < n && list[i] < kQuietZone && list[i + 1] < kQuietZone; };
    int read = 0, write = 0;
    bool any = false;
    for (;;) {
        // A piece starts where ten consecutive pairs are both below the quiet zone.
        int start = -1;
        for (int i = read; i + 1 < n; i += 2) {
            int good = 0;
            while (good < 10 && normal(i + 2 * good))
                ++good;
            if (good == 10) {
                start = i;
                break;
            }
        }
        if (start < 0) break;
        int i = start;
        bool ended = false;
        for (; i < n; i += 2) {
            const uint16_t a = list[i];
            const uint16_t b = i + 1 < n ? list[i + 1] : 0;
            if (a >= kQuietZone) {
                if (write > 0) list[write - 1] = kCutMark;
                i += 2;
                ended = true;
                break;
            }
            if (b == 0) {
                list[write++] = a;
                break;
            }
            list[write++] = a;
            if (b >= kQuietZone) {
                list[write++] = kCutMark;
                i += 2;
                ended = true;
                break;
            }
            list[write++] = b;
        }
        any = true;
        if (!ended) {
            list[write] = 0;
            return;
        }
        read = i;
    }
    // A mark left at the end would announce an empty piece. If no piece was found, write is 0 and
    // the list becomes empty.
    if (any && write > 0 && list[write - 1] == kCutMark) --write;
    list[write] = 0;
}

int decodeBarcodeStrips(BarcodeConfig& config, uint16_t* const* forward, uint16_t* const* reversed,
                        char* text, int capacity, int entries) {
    using Decoder = int (*)(const BarcodePieces&, char*, int);
    const Decoder decoders[3] = {decodeI2of5, decodeCode128, decodeCode39};
    int result = kBarcodeNoStart;
    for (Decoder decoder : decoders) {
        for (int k = 0; k < kStrips; ++k) {
            // The last strip's lists are three times as long.
            const int limit = k == kStrips - 1 ? 3 * entries : entries;
            uint16_t* f = forward[k];
            uint16_t* r = reversed[k];
            // The nth forward piece goes with the nth reversed one, which comes from the other end
            // of the strip; an exhausted list stays on its terminator.
            while (*f || *r) {
                // Each piece ends at its cut mark for the decoder and gets it back afterwards.
                const int leftF = limit - int(f - forward[k]), leftR = limit - int(r - reversed[k]);
                uint16_t* nextF = nextStripPiece(f, leftF);
                uint16_t* nextR = nextStripPiece(r, leftR);
                // At a cut the returned pointer lies one past the new 0, at the end of the list on
                // the terminator itself: 30 widths give f + 31 or f + 30.
                bool cutF = nextF != f + countWidths(f, leftF) && nextF[-1] == 0;
                bool cutR = nextR != r + countWidths(r, leftR) && nextR[-1] == 0;
                BarcodePieces pieces{f, r, std::max(leftF, leftR), &config};
                result = decoder(pieces, text, capacity);
                if (cutF) nextF[-1] = kCutMark;
                if (cutR) nextR[-1] = kCutMark;
                if (result == kBarcodeOk) return kBarcodeOk;
                if (nextF == f && nextR == r) break;
                f = nextF;
                r = nextR;
            }
        }
    }
    return result;
}

int decodeBarcodeBits(const uint8_t* bits, int length, char* text, int& capacity) {
    if (!text || capacity < 2) return kBarcodeNoRoom;
    StripState& s = state();
    initBarcodeConfig(s.config, 0x7F);
    memset(s.samples, 0, sizeof s.samples);
    int copied = 0;
    const int limit = std::min(std::max(length, 0), kSampleStreamCopy);
    // Copies in steps of four and stops at the marker. Bytes that fill no column are ignored
    // later: 16384 bytes make 2730 columns and leave 4.
    while (bits && copied + 4 <= limit && memcmp(bits + copied, "MASS", 4) != 0) {
        memcpy(s.samples + copied, bits + copied, 4);
        copied += 4;
    }
    massStripsInit(s);
    massSamplesToWidths(s, copied);
    return massStripsDecode(s, text, capacity);
}

const uint16_t* stripWidths(int strip) {
    return strip >= 0 && strip < kStrips ? state().strips[strip].forward : nullptr;
}
