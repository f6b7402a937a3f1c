/*
 * Builds the white and black tables once from the settings and derives everything else from them:
 * raw camera values, dark captures and the block sent to the host. Because these share the same
 * tables, the gains the host computes match the raw values it receives.
 */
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
        // The ripple is fixed by row and pixel, so every run gives the same table: in row 0, pixel
        // 0 gets -5 and pixel 3 gets +5.
        for (size_t k = 0; k < kCameraPixels; ++k)
            white_[row][k] = clamp(s.white + int((k * 7 + size_t(row) * 3) % 11) - 5);
    }
    // Must follow both fills above, since it copies finished black values. White equal to black
    // makes raw() return black for every brightness.
    for (int k : s.deadPixels)
        for (int row = 0; row < 6; ++row)
            white_[row][size_t(k)] = black_[row < 3 ? 0 : 1][size_t(k)];
}

uint8_t CalibrationData::raw(int row, int side, size_t k, uint8_t v) const {
    int b = black(side, k), w = white(row, k);
    if (w <= b) return uint8_t(b);
    // Adding 254 rounds the division up: black 10, white 210 and v = 100 give 10 + 20254 / 255 =
    // 89. The ends stay exact, 0 giving black and 255 white.
    return uint8_t(b + ((w - b) * v + 254) / 255);
}

std::vector<uint8_t> CalibrationData::darkCapture(int side) const {
    std::vector<uint8_t> c(kDarkCapture);
    // The modulo repeats the black row 32 times. Clamping after the drift keeps 250 + 10 at 255
    // instead of wrapping to 4.
    for (size_t i = 0; i < kDarkCapture; ++i)
        c[i] = clamp(black_[size_t(side)][i % kCameraPixels] + drift_[side]);
    return c;
}

std::vector<uint8_t> CalibrationData::calibrationBlock() const {
    std::vector<uint8_t> b(kCalibrationBlock, 0);
    for (int row = 0; row < 6; ++row)
        std::copy(white_[row].begin(), white_[row].end(), b.begin() + std::ptrdiff_t(row * kCameraPixels));
    std::copy(black_[0].begin(), black_[0].end(), b.begin() + 5184);
    std::copy(black_[1].begin(), black_[1].end(), b.begin() + 6048);
    std::fill(b.begin() + 6912, b.begin() + 6912 + kOcrPixels, ocrWhite_);
    std::fill(b.begin() + 7008, b.begin() + 7008 + kOcrPixels, ocrBlack_);
    return b;
}

uint8_t CalibrationData::ocrRaw(uint8_t v) const {
    if (ocrWhite_ <= ocrBlack_) return ocrBlack_;
    return uint8_t(ocrBlack_ + ((ocrWhite_ - ocrBlack_) * v + 254) / 255);
}

} // namespace cqsim
