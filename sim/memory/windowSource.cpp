/*
 * Serves a window of the front picture as an endless byte stream, column after column. The
 * constructor fixes the window and read() works out each byte from its offset alone, so reads may
 * come in any order or size.
 */
#include "memory/windowSource.h"

#include <cstring>

namespace cqsim {

WindowSource::WindowSource(SideImagePtr front, int channel, uint32_t bottomRow, uint32_t heightRow,
                           uint32_t startColumn, double linesPerInch)
    : bottom_(bottomRow), height_(heightRow), start_(startColumn), track_(front ? front->track : 15) {
    if (front) sampler_ = SideSampler(front, linesPerInch, 200, bottomRow + heightRow, channel, false);
}

void WindowSource::read(uint64_t offset, uint8_t* out, size_t n) const {
    // Without a front picture, or with no rows, the answer is plain track; the height test also
    // keeps the division below from dividing by zero.
    if (!sampler_.valid() || height_ == 0) {
        std::memset(out, track_, n);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        // With height 100 and start 40, offset 250 gives column 42 and row bottom + 50.
        uint64_t k = offset + i;
        out[i] = sampler_.at(start_ + k / height_, bottom_ + uint32_t(k % height_));
    }
}

std::string WindowSource::name() const {
    return "window(" + std::to_string(bottom_) + "," + std::to_string(height_) + "," +
           std::to_string(start_) + ")";
}

} // namespace cqsim
