#include "g4Encoder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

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
    s.referenceCount = 1;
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

namespace {

// The output of one row: the bits gather in a register and go out four whole bytes at a time while
// four fit below the capacity, else a byte at a time as g4PutBits writes them. Only whole bytes are
// written, the same bytes in the same places.
struct RowWriter {
    uint64_t acc;
    int bits;
    uint8_t* pos;
    uint8_t* const limit;
    bool full;

    explicit RowWriter(const G4EncoderState& s)
        : acc(s.pending), bits(s.pendingBits), pos(s.pos), limit(s.limit), full(s.full) {}
    // count up to 32, value within its count
    void put(uint32_t value, int count) {
        acc = acc << count | value;
        bits += count;
        if (bits >= 32) {
            if (limit - pos >= 4) {
                const uint32_t word = __builtin_bswap32(uint32_t(acc >> (bits - 32)));
                std::memcpy(pos, &word, 4);
                pos += 4;
                bits -= 32;
            } else {
                drain();
            }
        }
    }
    void put(const G4Code& c) { put(c.bits, c.length); }
    void run(int length, const G4Code* table) {
        while (length >= kG4MaxMakeUp + 64) {
            put(table[g4RunIndex(kG4MaxMakeUp)]);
            length -= kG4MaxMakeUp;
        }
        if (length >= 64) {
            put(table[g4RunIndex(length)]);
            length &= 63;
        }
        put(table[length]);
    }
    void drain() {
        while (bits >= 8) {
            bits -= 8;
            if (pos >= limit) {
                full = true;
                continue;
            }
            *pos++ = uint8_t(acc >> bits);
        }
    }
    void store(G4EncoderState& s) {
        drain();
        s.pending = acc;
        s.pendingBits = bits;
        s.pos = pos;
        s.full = full;
    }
};

// The changing elements of a row into list: where the colour changes, pixel 0 counting as a change when
// it is black, then the width. The row is read 64 pixels at a time, never beyond its last byte; the
// changes are the bits where a pixel differs from the one before it. Answers the number of entries.
int changingElements(const uint8_t* row, int width, int* list) {
    const int bytes = (width + 7) / 8;
    int n = 0;
    uint64_t before = 0; // the colour of the pixel before: white before pixel 0
    for (int base = 0; base < width; base += 64) {
        const int at = base / 8;
        uint64_t w = 0;
        if (bytes - at >= 8) {
            std::memcpy(&w, row + at, 8);
            w = __builtin_bswap64(w); // pixel base + i in bit 63 - i
        } else {
            for (int i = 0; i < bytes - at; ++i)
                w |= uint64_t(row[at + i]) << (56 - 8 * i);
        }
        const int valid = std::min(64, width - base);
        if (valid < 64) { // the pixels beyond the width repeat the last one: no change there
            const uint64_t keep = ~uint64_t(0) << (64 - valid);
            w = (w & keep) | ((w >> (64 - valid) & 1) ? ~keep : 0);
        }
        uint64_t changes = w ^ (w >> 1 | before << 63);
        while (changes) {
            const int i = __builtin_clzll(changes);
            list[n++] = base + i;
            changes ^= uint64_t(1) << (63 - i);
        }
        before = w & 1;
    }
    list[n++] = width;
    return n;
}

} // namespace

int g4EncodeRow(G4EncoderState& s, const uint8_t* row, int width) {
    if (s.full || !s.reference || width != s.width) return 0;

    // Changing elements of the row: entry i is where the colour changes to black (i even) or white (i odd).
    int* const cur = s.coding;
    const int n = changingElements(row, width, cur);
    std::fill_n(cur + n, kSentinels, width);

    RowWriter out(s);
    const int* const ref = s.reference;
    if (n == s.referenceCount && std::equal(cur, cur + n, ref)) {
        // The row repeats the one above: every changing element lies on its reference, one V0 each.
        for (int left = n; left > 0; left -= 24) {
            const int k = std::min(left, 24);
            out.put((uint32_t(1) << k) - 1, k);
        }
    } else {
        int a0 = -1; // the imaginary white element before the row
        int colour = 0;
        int ia = 0; // index of a1 in cur
        int ib = 0; // index of the first reference change to the right of a0
        for (;;) {
            const int a1 = cur[ia];
            while (ref[ib] <= a0) // a0 is below the width here, so the sentinels stop the walk
                ++ib;
            const int jb = ib + ((ib & 1) != colour); // b1 changes to the colour opposite a0's
            const int b1 = ref[jb];
            const int b2 = ref[jb + 1];
            if (b2 < a1) {
                out.put(g4PassCode);
                a0 = b2;
                continue;
            }
            const int d = a1 - b1;
            if (d >= -3 && d <= 3) {
                out.put(g4VerticalCodes[d + 3]);
                a0 = a1;
                colour ^= 1;
                ++ia;
            } else {
                const int a2 = cur[ia + 1];
                out.put(g4HorizontalCode);
                const int from = a0 < 0 ? 0 : a0;
                out.run(a1 - from, colour ? g4BlackCodes : g4WhiteCodes);
                out.run(a2 - a1, colour ? g4WhiteCodes : g4BlackCodes);
                a0 = a2;
                ia += 2;
            }
            if (a0 >= width) break;
        }
    }
    out.store(s);
    std::swap(s.reference, s.coding);
    s.referenceCount = n;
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
