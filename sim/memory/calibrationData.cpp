#include "memory/calibrationData.h"

#include <algorithm>

namespace cqsim {
namespace {

uint8_t clamp(int v) {
    return uint8_t(std::clamp(v, 0, 255));
}

} // namespace

CalibrationData::CalibrationData(const CalibrationSettings& s)
    : ocrWhite_(clamp(s.ocrWhite)), ocrBlack_(clamp(s.ocrBlack)), drift_{s.driftFront, s.driftBack} {
    for (auto& b : black_)
        b.assign(kCameraPixels, clamp(s.black));
    for (int row = 0; row < 6; ++row) {
        white_[row].resize(kCameraPixels);
        for (size_t k = 0; k < kCameraPixels; ++k)
            white_[row][k] = clamp(s.white + int((k * 7 + size_t(row) * 3) % 11) - 5);
    }
    for (int k : s.deadPixels)
        for (int row = 0; row < 6; ++row)
            white_[row][size_t(k)] = black_[row < 3 ? 0 : 1][size_t(k)];
}

uint8_t CalibrationData::raw(int row, int side, size_t k, uint8_t v) const {
    int b = black(side, k), w = white(row, k);
    if (w <= b) return uint8_t(b);
    return uint8_t(b + ((w - b) * v + 254) / 255);
}

std::vector<uint8_t> CalibrationData::darkCapture(int side) const {
    std::vector<uint8_t> c(kDarkCapture);
    for (size_t i = 0; i < kDarkCapture; ++i)
        c[i] = clamp(black_[size_t(side)][i % kCameraPixels] + drift_[side]);
    return c;
}

} // namespace cqsim
