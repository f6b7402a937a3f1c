#include "g4Encoder.h"

#include <algorithm>
#include <cstddef>

#include "allocator.h"
#include "g4Runs.h"
#include "traceLog.h"

namespace {

constexpr int kSentinels = 6;
constexpr int kG4ImageCapacity = 300000;

void putCode(G4EncoderState& s, const G4Code& c) {
    g4PutBits(s, c.bits, c.length);
}

int encode(int width, int height, int stride, const uint8_t* source, uint8_t* destination, int capacity,
           bool bottomUp) {
    if (width <= 0 || width > kG4MaxWidth || height < 0 || stride < (width + 7) / 8 || !source ||
        !destination || capacity <= 0) {
        logPrintf("E\tG4 coding refused: width %d, height %d, stride %d, capacity %d", width, height, stride,
                  capacity);
        return 0;
    }
    G4EncoderState s;
    if (!g4EncoderBegin(s, width, destination, capacity)) return 0;
    for (int y = 0; y < height; ++y) {
        const ptrdiff_t r = bottomUp ? height - 1 - y : y;
        if (!g4EncodeRow(s, source + r * ptrdiff_t(stride), width)) {
            g4EncoderEnd(s);
            logPrintf("E\tG4 coding: output full at row %d of %d (capacity %d)", y, height, capacity);
            return 0;
        }
    }
    g4PutEnd(s);
    g4PutEnd(s);
    const int n = g4EncoderFinish(s);
    g4EncoderEnd(s);
    if (n == 0) logPrintf("E\tG4 coding: output full at the end codes (capacity %d)", capacity);
    return n;
}

} // namespace

bool g4EncoderBegin(G4EncoderState& s, int width, uint8_t* destination, int capacity) {
    s = G4EncoderState{};
    if (width <= 0 || width > kG4MaxWidth || !destination || capacity <= 0) return false;
    // Each list: a leading 0, at most width + 1 changes, the sentinels; width + 11 entries in all.
    const size_t entries = size_t(width) + 11;
    int* lists = static_cast<int*>(Lmalloc(2 * entries * sizeof(int)));
    if (!lists) {
        logPrintf("E\tG4 coding: no memory for the change lists (width %d)", width);
        return false;
    }
    s.lists = lists;
    lists[0] = 0;
    lists[entries] = 0;
    s.reference = lists + 1;
    s.coding = lists + entries + 1;
    std::fill_n(s.reference, kSentinels, width); // an all-white reference row
    s.start = s.pos = destination;
    s.limit = destination + capacity;
    s.width = width;
    return true;
}

void g4EncoderEnd(G4EncoderState& s) {
    if (s.lists) Lfree(s.lists);
    s.lists = s.reference = s.coding = nullptr;
}

void g4PutBits(G4EncoderState& s, uint32_t value, int count) {
    s.pending = (s.pending << count) | (value & ((uint32_t(1) << count) - 1));
    s.pendingBits += count;
    while (s.pendingBits >= 8) {
        s.pendingBits -= 8;
        if (s.pos >= s.limit) {
            s.full = true;
            continue;
        }
        *s.pos++ = uint8_t(s.pending >> s.pendingBits);
    }
}

void g4PutRun(G4EncoderState& s, int run, const G4Code* table) {
    while (run >= kG4MaxMakeUp + 64) {
        putCode(s, table[g4RunIndex(kG4MaxMakeUp)]);
        run -= kG4MaxMakeUp;
    }
    if (run >= 64) {
        putCode(s, table[g4RunIndex(run)]);
        run &= 63;
    }
    putCode(s, table[run]);
}

void g4PutEnd(G4EncoderState& s) {
    putCode(s, g4EolCode);
    g4PutBits(s, 0, 1);
}

int g4EncoderFinish(G4EncoderState& s) {
    // The byte after the last whole one is always touched: it holds the last bits, or is zeroed ahead.
    if (s.pos >= s.limit) s.full = true;
    if (s.full) return 0;
    const int whole = int(s.pos - s.start);
    *s.pos = uint8_t(s.pendingBits ? s.pending << (8 - s.pendingBits) : 0);
    return whole;
}

int g4EncodeRow(G4EncoderState& s, const uint8_t* row, int width) {
    if (s.full || !s.reference || width != s.width) return 0;

    // Changing elements of the row: entry i is where the colour changes to black (i even) or white (i odd).
    int* const cur = s.coding;
    int n = 0;
    int pos = 0;
    int colour = row[0] >> 7; // 0 white, 1 black
    if (colour) cur[n++] = 0;
    const uint8_t* p = row;
    while (pos < width) {
        pos += g4CountRun(p, pos, width, colour ? g4LeadingOnes.data() : g4LeadingZeros.data());
        cur[n++] = pos;
        colour ^= 1;
    }
    std::fill_n(cur + n, kSentinels, width);

    const int* const ref = s.reference;
    int a0 = -1; // the imaginary white element before the row
    colour = 0;
    int ia = 0; // index of a1 in cur
    int ib = 0; // index of the first reference change to the right of a0
    for (;;) {
        const int a1 = cur[ia];
        while (ref[ib] <= a0 && ref[ib] < width)
            ++ib;
        const int jb = ib + ((ib & 1) != colour); // b1 changes to the colour opposite a0's
        const int b1 = ref[jb];
        const int b2 = ref[jb + 1];
        if (b2 < a1) {
            putCode(s, g4PassCode);
            a0 = b2;
            continue;
        }
        const int d = a1 - b1;
        if (d >= -3 && d <= 3) {
            putCode(s, g4VerticalCodes[d + 3]);
            a0 = a1;
            colour ^= 1;
            ++ia;
        } else {
            const int a2 = cur[ia + 1];
            putCode(s, g4HorizontalCode);
            const int from = a0 < 0 ? 0 : a0;
            g4PutRun(s, a1 - from, colour ? g4BlackCodes : g4WhiteCodes);
            g4PutRun(s, a2 - a1, colour ? g4WhiteCodes : g4BlackCodes);
            a0 = a2;
            ia += 2;
        }
        if (a0 >= width) break;
    }
    std::swap(s.reference, s.coding);
    return s.full ? 0 : 1;
}

int g4EncodeTopDown(int width, int height, int stride, int resolution, const uint8_t* source,
                    uint8_t* destination, int capacity) {
    return encode(width, height, stride, source, destination, capacity, false);
}

int g4EncodeBottomUp(int width, int height, int stride, int resolution, const uint8_t* source,
                     uint8_t* destination, int capacity) {
    return encode(width, height, stride, source, destination, capacity, true);
}

int g4EncodeImage(const uint8_t* source, uint8_t* destination, int width, int height) {
    if (width <= 0 || height < 0) return -1;
    const int64_t stride = (int64_t(width) + 7) / 8;
    const int capacity = int(std::min<int64_t>(kG4ImageCapacity, stride * height));
    if (capacity <= 0) return -1;
    const int n = g4EncodeTopDown(width, height, int(stride), 200, source, destination, capacity);
    return n > 0 ? n : -1;
}
