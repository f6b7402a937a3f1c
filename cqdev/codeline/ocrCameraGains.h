// The OCR camera's black levels and gains, one per sensor row of the code-line band (gain 1024 = x1).
#pragma once
#include <cstdint>

constexpr int kOcrCameraRows = 96;

struct OcrCameraGains {
    int32_t black[kOcrCameraRows];
    int32_t gain[kOcrCameraRows];
};

// Identity (black 0, gain 1024) until the camera gain tables are loaded.
OcrCameraGains ocrCameraGains();
void setOcrCameraGains(const OcrCameraGains& gains);
