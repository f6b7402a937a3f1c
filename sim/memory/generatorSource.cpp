/*
 * Serves an endless stream from a repeated data block, or from a counter without one.
 */
#include "memory/generatorSource.h"

namespace cqsim {

void GeneratorSource::read(uint64_t offset, uint8_t* out, size_t n) const {
    if (data_.empty()) {
        for (size_t i = 0; i < n; ++i)
            out[i] = uint8_t(parameter_ + offset + i);
        return;
    }
    // After this one division the index wraps by comparison: with 3 bytes, offset 7 starts at
    // index 1.
    size_t k = size_t(offset % data_.size());
    for (size_t i = 0; i < n; ++i) {
        out[i] = data_[k];
        if (++k == data_.size()) k = 0;
    }
}

std::string GeneratorSource::name() const {
    return "generator(" + std::to_string(parameter_) + "," + std::to_string(data_.size()) + ")";
}

} // namespace cqsim
