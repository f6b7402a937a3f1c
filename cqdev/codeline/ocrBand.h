// The code-line band of the OCR camera: received, gain-corrected and decoded as text or barcode.
#pragma once
#include <cstddef>

// Receives and decodes the band; text (size bytes) gets the trimmed text. The receive result.
int decodeOcrBand(char* text, size_t size);
