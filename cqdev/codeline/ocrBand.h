// The code-line band of the OCR camera: received, gain-corrected and decoded as text or barcode.
#pragma once
#include <cstddef>
#include <cstdint>

// Receives and decodes the band; text (size bytes) gets the trimmed text. The receive result.
int decodeOcrBand(char* text, size_t size);
// The work after the receive: band holds the size word and then columns of 96 samples, n bytes in all.
void decodeCameraBand(const uint8_t* band, uint32_t n, char* text, size_t size);
