/*
 * Writes a line's glyph columns back to front into a zeroed table, storing 0 where no column is
 * given.
 */
#include "memory/e13bPositions.h"

#include <algorithm>

namespace cqsim {

std::vector<uint8_t> e13bPositions(size_t characters, const std::vector<int>& columns) {
    std::vector<uint8_t> b(kPositionsBytes, 0);
    b[1] = 200;
    // 128 positions end at byte 69 + 2 x 127 = 323, the buffer's last.
    size_t n = std::min<size_t>(characters, 128);
    b[66] = uint8_t(n >> 8);
    b[67] = uint8_t(n);
    for (size_t i = 0; i < n; ++i) {
        size_t k = n - 1 - i; // last character first
        int v = k < columns.size() ? std::clamp(columns[k], 0, 0xFFFF) : 0;
        b[68 + 2 * i] = uint8_t(v >> 8);
        b[69 + 2 * i] = uint8_t(v);
    }
    return b;
}

} // namespace cqsim
