/*
 * Scrambles and restores panel scripts with a keyed series of byte swaps and guards them with a
 * checksum. Both directions derive two seeds from the key and then draw table size, swap count and
 * offsets from the generator; changing the order of these draws would make existing files
 * unreadable. Writing permutes first and sums the result, so reading must check the sum before it
 * undoes the swaps. The generator state and the offset table are shared without a lock, so calls
 * must not overlap.
 */
#include "panelScript.h"
#include "allocator.h"
#include "cqcallbacks.h"
#include "utilities.h"

#include <cstring>
#include <utility>

const char* const kPanelKey = "Kv7Dq2Lx9Wm4";

namespace {

// Constants shared with the tool that writes panel scripts.
constexpr int32_t kSeed2Bound = 30000;
constexpr int32_t kDefaultSeed1 = 0x5EED1;
constexpr int32_t kDefaultSeed2 = 4711;
constexpr int32_t kSeed2Low = 64;
constexpr int32_t kSeed2Replacement = 1999;
constexpr int32_t kSeedOffset = 0x2F1;
constexpr int32_t kTableLow = 17;
constexpr int32_t kTableHigh = 61;
constexpr int32_t kOffsetModulus = 65521;
// Largest body the permutation takes (its swap count must stay a 32-bit value).
constexpr size_t kBodyLimit = size_t(1) << 28;

uint32_t state = 1;
int32_t offsets[kTableHigh];

// Gives the magnitude of v. The unsigned subtraction avoids signed overflow, and INT32_MIN comes
// back unchanged.
int32_t negated(int32_t v) {
    return v < 0 ? int32_t(0u - uint32_t(v)) : v;
}

} // namespace

void lcgSeed(uint32_t value) {
    state = value;
}

int32_t lcgRand() {
    // Wraps modulo 2^32 by design. State 1 becomes 1103527590; all 32 bits are kept as state, and
    // only the returned value loses the top bit.
    state = state * 1103515245u + 12345u;
    return int32_t(state & 0x7FFFFFFF);
}

// Scales the upper bits of a draw to the range. For 17 to 61 and the draw 1103527590, r / 65536 is
// 16838, times 45 is 757710, divided by 32768 is 23, and the result is 40. A wrapped product can
// fall outside the range and is drawn again.
int32_t lcgRange(int32_t low, int32_t high) {
    for (;;) {
        const int32_t r = lcgRand();
        // The product wraps in 32 bits, as the tool computes it.
        const auto product = int32_t(uint32_t(high - low + 1) * uint32_t(r / 65536));
        const auto v = int32_t(uint32_t(low) + uint32_t(product / 32768));
        if (v >= low && v <= high) return v;
    }
}

void scrambleSeeds(const char* key, int32_t* s1, int32_t* s2) {
    const size_t k = strlen(key);
    // The last byte counts as signed whatever the sign of plain char, so platforms agree on the
    // seed. The key "AB" gives 66 * 2 = 132.
    lcgSeed(k ? uint32_t(int32_t(int8_t(key[k - 1])) * int32_t(k)) : 0);
    uint32_t a = uint32_t(lcgRand());
    uint8_t x = 0;
    // Adds up the running xor, so the order of the characters counts: "AB" adds 65 and then 65 ^
    // 66 = 3.
    for (size_t i = 0; i < k; ++i) {
        x ^= uint8_t(key[i]);
        a += x;
    }
    lcgSeed(a);
    int32_t b = lcgRange(0, kSeed2Bound);
    int32_t first = int32_t(a);
    if (first == 0) first = kDefaultSeed1;
    if (b == 0) b = kDefaultSeed2;
    first = negated(first);
    b = negated(b);
    // Comes after the zero case, so 0 has already become 4711 and only 1 to 63 turn into 1999.
    if (b < kSeed2Low) b = kSeed2Replacement;
    *s1 = first;
    *s2 = b;
}

int scramblePermute(uint8_t* b, size_t n, int32_t s1, int32_t s2, int undo) {
    // With one byte the swap range below would be 2 to 1, which lcgRange could never satisfy. Such
    // input, and input over the limit, is left unchanged.
    if (n < 2 || n > kBodyLimit) return 1;
    lcgSeed(uint32_t(s1) + uint32_t(kSeedOffset));
    lcgSeed(uint32_t(lcgRand()) + uint32_t(s2));
    const int32_t size = int32_t(n);
    const int32_t tableSize = lcgRange(kTableLow, kTableHigh);
    const int32_t swaps = lcgRange(size + 1, 2 * size - 1);
    const int32_t maxOffset = (size - 1) % kOffsetModulus;
    for (int32_t t = 0; t < tableSize; ++t) offsets[t] = lcgRange(0, maxOffset);
    // Wraps by size - 1, not size, so a wrapped target is never 0. With size 10, position 7 and
    // offset 5, 12 becomes 3. Both directions must use this same rule.
    auto target = [size](int32_t p, int32_t d) {
        int32_t q = p + d;
        return q > size - 1 ? q - (size - 1) : q;
    };
    if (!undo) {
        for (int32_t i = 0, p = 0, t = 0; i < swaps; ++i) {
            std::swap(b[p], b[target(p, offsets[t])]);
            p = p + 1 == size ? 0 : p + 1;
            t = t + 1 == tableSize ? 0 : t + 1;
        }
        return 1;
    }
    // Starts at the position of the last forward swap: size 10 and 13 swaps give 13 % 10 - 1 = 2.
    // The swap count lies strictly between size and twice size, so the remainder is at least 1 and
    // p is not negative.
    int32_t p = swaps % size - 1;
    int32_t t = swaps % tableSize - 1;
    // When the swap count is a multiple of the table size, the last forward swap used the last
    // offset.
    if (t < 0) t = tableSize - 1;
    // Each swap is its own inverse, so repeating them in reverse order restores the bytes.
    for (int32_t i = 0; i < swaps; ++i) {
        std::swap(b[p], b[target(p, offsets[t])]);
        p = p == 0 ? size - 1 : p - 1;
        t = t == 0 ? tableSize - 1 : t - 1;
    }
    return 1;
}

uint32_t scrambleChecksum(const uint8_t* body, size_t n, const char* key) {
    uint8_t x = 0;
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i) {
        x ^= body[i];
        s += x;
    }
    for (const char* c = key; *c; ++c) {
        x ^= uint8_t(*c);
        s += x;
    }
    return s & 0xFFFFFF;
}

int readScrambledFile(const char* name, const char* key, uint8_t** block, char** text) {
    *block = nullptr;
    *text = nullptr;
    int32_t s1, s2;
    scrambleSeeds(key, &s1, &s2);
    uint8_t* data = nullptr;
    const int64_t size = getFile(name, &data);
    if (size <= 0) {
        Lfree(data);
        return -1;
    }
    const size_t h = data[0];
    // Room is needed for the length byte, the header, three checksum bytes and at least two body
    // bytes, so a file without a header has at least 6.
    if (size < 2 || uint64_t(size) < h + 4 + 2 || uint64_t(size) - h - 4 > kBodyLimit) {
        Lfree(data);
        SErrmsg("file %s is too small - skipped", name);
        return -1;
    }
    const size_t length = size_t(size);
    const size_t n = length - h - 4;
    uint8_t* body = data + h + 1;
    const uint32_t stored = uint32_t(data[length - 3]) | uint32_t(data[length - 2]) << 16 | uint32_t(data[length - 1]) << 8;
    if (scrambleChecksum(body, n, key) != stored) {
        Lfree(data);
        return -9;
    }
    scramblePermute(body, n, s1, s2, 1);
    // The ending zero takes the place of the first checksum byte, so the stored sum must have been
    // read before.
    body[n] = 0;
    *block = data;
    *text = reinterpret_cast<char*>(body);
    return int(n);
}

std::vector<uint8_t> scrambleText(const std::string& text, const char* key, const std::string& header) {
    std::vector<uint8_t> out;
    // The header's length has to fit in one byte, and the reader refuses bodies under two bytes.
    // An empty result signals either case.
    if (text.size() < 2 || header.size() > 255) return out;
    int32_t s1, s2;
    scrambleSeeds(key, &s1, &s2);
    out.push_back(uint8_t(header.size()));
    out.insert(out.end(), header.begin(), header.end());
    const size_t at = out.size();
    out.insert(out.end(), text.begin(), text.end());
    scramblePermute(out.data() + at, text.size(), s1, s2, 0);
    const uint32_t sum = scrambleChecksum(out.data() + at, text.size(), key);
    out.push_back(uint8_t(sum));
    out.push_back(uint8_t(sum >> 16));
    out.push_back(uint8_t(sum >> 8));
    return out;
}
