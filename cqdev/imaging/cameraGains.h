// Camera gain tables of the scanners with the OCR camera.
#pragma once
#include <cstdint>

bool gainsLoaded();
void setGainsLoaded(bool loaded);
// Downloads the calibration block and computes the gain table: 1, or a failure code.
int cqDownLoadKFactor();
// Refreshes the black levels from a dark-line capture.
void recalcKFactor(const uint8_t* capture, int first, int last, int row);
