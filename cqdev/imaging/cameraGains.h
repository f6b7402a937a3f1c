// Camera gain tables of the scanners with the OCR camera: downloaded from the scanner's calibration
// block, refreshed from captured dark lines, read by the shading correction and the band decoder.
#pragma once
#include <cstdint>

constexpr int kCameraPixels = 864;
constexpr int kGainRows = 8; // 0-2 front red, green, blue; 3-5 back; 6 front black; 7 back black
constexpr int kOcrCameraPixels = 96;
constexpr int kGainOne = 1024;     // a gain of 1.0
constexpr int kGainMax = 20480;    // 20.0
constexpr int kGainWhite = 261120; // 255 x 1024: the white level maps to 255
constexpr uint32_t kCalibrationBlockBytes = 65532;
constexpr uint32_t kCalibrationDumpBytes = 6912; // written to "KFactor.dat"
constexpr int kDarkLines = 32;
constexpr uint32_t kDarkCaptureBytes = kDarkLines * kCameraPixels;

// Gains (fixed point, 1024 = 1.0) in rows 0-5, black levels in rows 6 and 7.
extern int32_t KFactorTable[kGainRows][kCameraPixels];

// The OCR camera of the code-line band: a pixel value v reads as (v - black) x gain / 1024.
struct OcrCameraTables {
    int32_t gain[kOcrCameraPixels];
    int32_t black[kOcrCameraPixels];
};
const OcrCameraTables& ocrCameraTables();

bool gainsLoaded();
void setGainsLoaded(bool loaded);
// Tick count (ms) of the last recalculation; 0 after a download.
uint64_t lastGainRecalculation();
void noteGainRecalculation(uint64_t ms);

// Downloads the calibration block (device command 49 and a 65532-byte bulk read) and computes the
// tables: 1 loaded; -1 the device did not open; -9 the command or its data failed (ErrorCode 8203 or
// 8202 to the error callback). The gains-loaded flag stays 0 and the table cleared on failure.
int cqDownLoadKFactor();
// The tables from a calibration block of at least kCalibrationDumpBytes bytes, with the "MaxFactor" lines
// and, with TRACELEVEL bit 0x10, the "KFactor.dat" dump of its first 6912 bytes in the current folder.
void loadKFactorBlock(const uint8_t* block);
// New black levels from kDarkLines captured lines of kCameraPixels bytes: the gain rows first to end - 1
// are computed again from the downloaded white levels moved by the black drift, and black row takes the
// new levels. 1; -1 (nothing changes) for rows outside the table (first <= end <= 6, black row 6 or 7).
int recalcKFactor(const uint8_t* darkLines, int first, int end, int blackRow);
