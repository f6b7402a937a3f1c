#include "memory/bandSource.h"

#include <cstring>

namespace cqsim {

void SyntheticBand::read(uint64_t offset, uint8_t* out, size_t n) const {
    const uint8_t head[4] = {uint8_t(total_ >> 24), uint8_t(total_ >> 16), uint8_t(total_ >> 8),
                             uint8_t(total_)};
    for (size_t i = 0; i < n; ++i) {
        uint64_t at = offset + i;
        if (at < 4)
            out[i] = head[at];
        else if (at < total_)
            out[i] = uint8_t(at % 251);
        else
            out[i] = 0;
    }
}

} // namespace cqsim
