// Code-line images for the stand-in recognition libraries, drawn with their shared glyph set.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace cqtest {

struct GreyImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // rows top to bottom
    uint8_t& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Paper of the given level with the text drawn in ink from (left, top), each glyph cell scale pixels.
GreyImage renderCodeLine(const std::string& text, int scale, int width, int height, int left, int top,
                         uint8_t paper = 230, uint8_t ink = 20);
void fillRect(GreyImage& image, int x, int y, int w, int h, uint8_t value);
// The rows in the opposite order (placed side images run bottom to top).
std::vector<uint8_t> flipRows(const GreyImage& image);
// Three bytes per pixel, rows padded to stride bytes.
std::vector<uint8_t> toRgb(const std::vector<uint8_t>& grey, int width, int height, size_t stride);

} // namespace cqtest
