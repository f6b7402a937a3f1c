/*
 * Fills the caller's buffer with stored bytes, zeros or the mod 251 pattern, and always writes all
 * n bytes.
 */
#include "memory/bulkSource.h"

#include <cstring>

namespace cqsim {
namespace {

// 251 repeated so that any run of up to 4096 bytes is one copy from the right phase.
struct PatternTable {
    // A copy from the highest phase, 250, ends at index 4345, still inside the 4347 bytes.
    uint8_t bytes[251 + 4096];
    PatternTable() {
        for (size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = uint8_t(i % 251);
    }
};

const PatternTable& patternTable() {
    static const PatternTable t;
    return t;
}

} // namespace

void BytesSource::read(uint64_t offset, uint8_t* out, size_t n) const {
    // The offset is tested first because the unsigned subtraction would wrap beyond the end. With
    // 10 bytes held, a read of 8 from offset 6 copies 4 and zeroes 4.
    size_t have = offset < bytes_.size() ? size_t(std::min<uint64_t>(n, bytes_.size() - offset)) : 0;
    if (have) std::memcpy(out, bytes_.data() + offset, have);
    if (have < n) std::memset(out + have, 0, n - have);
}

void ZeroSource::read(uint64_t, uint8_t* out, size_t n) const {
    std::memset(out, 0, n);
}

void fillPattern(uint64_t phase, uint8_t* out, size_t n) {
    const auto& t = patternTable();
    size_t p = size_t(phase % 251);
    while (n) {
        size_t run = n < 4096 ? n : 4096;
        std::memcpy(out, t.bytes + p, run);
        out += run;
        n -= run;
        // A full run advances the phase by 4096 mod 251 = 80.
        p = (p + run) % 251;
    }
}

} // namespace cqsim
