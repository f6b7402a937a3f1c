// An upright picture of one side of a document: rows from the top, columns from the left, one or three
// channels (red, green, blue) of 8-bit brightness, at a resolution in dots per inch.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cqsim {

struct Raster {
    uint32_t width = 0, height = 0;
    int channels = 1;
    int dpi = 200;
    std::vector<uint8_t> data; // row-major, channels interleaved

    Raster() = default;
    Raster(uint32_t w, uint32_t h, int channels, int dpi, uint8_t fill)
        : width(w), height(h), channels(channels), dpi(dpi), data(size_t(w) * h * size_t(channels), fill) {}
    // The value at a column and row in a channel; a grey picture has the same value in every channel.
    uint8_t at(uint32_t x, uint32_t y, int channel) const {
        return data[(size_t(y) * width + x) * size_t(channels) + size_t(channels == 1 ? 0 : channel)];
    }
    uint8_t* pixel(uint32_t x, uint32_t y) { return &data[(size_t(y) * width + x) * size_t(channels)]; }
};

using RasterPtr = std::shared_ptr<const Raster>;

// Reads an 8-bit binary PGM (P5) or PPM (P6); false with the reason for anything else or a damaged file.
bool readPnm(const std::string& bytes, int dpi, Raster& out, std::string& error);
bool readPnmFile(const std::string& path, int dpi, Raster& out, std::string& error);

} // namespace cqsim
