#include "memory/e13bPositions.h"

#include <algorithm>

namespace cqsim {

std::vector<uint8_t> e13bPositions(size_t characters) {
    std::vector<uint8_t> b(kPositionsBytes, 0);
    b[1] = 200;
    size_t n = std::min<size_t>(characters, 128);
    b[66] = uint8_t(n >> 8);
    b[67] = uint8_t(n);
    return b;
}

} // namespace cqsim
