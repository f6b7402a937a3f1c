// What the camera models know of their own camera: a white and a black value per camera pixel for each of
// the six light rows (front red, green, blue, back red, green, blue), the OCR head's white and black,
// and the dark captures of command 51 (32 rows of the black row with the drift).
//
// The same numbers make the raw camera values of the images, so that the host's shading restores them.
#pragma once
#include "device/deviceSettings.h"

#include <cstdint>
#include <vector>

namespace cqsim {

inline constexpr size_t kCameraPixels = 864;
inline constexpr size_t kDarkRows = 32;
inline constexpr size_t kDarkCapture = kDarkRows * kCameraPixels; // 27648
inline constexpr size_t kCalibrationBlock = 65532;
inline constexpr size_t kOcrPixels = 96;

class CalibrationData {
  public:
    explicit CalibrationData(const CalibrationSettings& s);
    // White of light row 0-5 at camera pixel k (ripple of +-5 by pixel; dead pixels are at their black).
    uint8_t white(int row, size_t k) const { return white_[size_t(row)][k % kCameraPixels]; }
    // Black of the front (side 0) or the back (side 1).
    uint8_t black(int side, size_t k) const { return black_[size_t(side)][k % kCameraPixels]; }
    uint8_t ocrWhite() const { return ocrWhite_; }
    uint8_t ocrBlack() const { return ocrBlack_; }
    // The raw value the camera gives at pixel k of a light row for a brightness v: black + (white - black)
    // x v / 255, rounded up.
    uint8_t raw(int row, int side, size_t k, uint8_t v) const;
    // A dark capture of command 51: 32 rows of the side's black with the side's drift.
    std::vector<uint8_t> darkCapture(int side) const;
    // The block command 49 prepares (65532 bytes): at 0 the white rows 0-5 (864 each), at 5184 the front
    // black, at 6048 the back black, at 6912 the OCR white (96), at 7008 the OCR black (96), zeros after.
    std::vector<uint8_t> calibrationBlock() const;
    // The raw value of the OCR head for a brightness v.
    uint8_t ocrRaw(uint8_t v) const;

  private:
    std::vector<uint8_t> white_[6], black_[2];
    uint8_t ocrWhite_, ocrBlack_;
    int drift_[2];
};

} // namespace cqsim
