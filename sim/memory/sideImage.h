// One side of a document on the track as the camera sees it, and how scan lines sample it.
//
// The picture is upright. Scan line k lies k lines after the start of the scan; the document's leading
// edge comes LeadInMM after the start, and its lines run from the picture's right edge on the front and
// from its left edge on the back. Pixel p of a line lies p pixels above the track floor; the document's
// bottom edge is LiftMM above it and its rows run upwards from the picture's bottom row. Lines and pixels
// off the document show the track. Picture and scan resolutions differ by nearest-neighbour sampling;
// when they are equal every picture pixel is one scan pixel.
#pragma once
#include "synth/raster.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace cqsim {

struct SideImage {
    RasterPtr picture;
    bool front = true;
    double leadInMM = 3, liftMM = 0;
    uint8_t track = 15;

    // Column x of a channel of the picture from its bottom row up (row height - 1 - k at k): a scan line
    // is a picture column. The columns are copied out of the picture on first use, a block at a time, so
    // that no single read pays for the whole picture.
    const uint8_t* column(int channel, uint32_t x) const;

  private:
    struct Plane {
        std::once_flag allocated;
        std::vector<uint8_t> bytes;
        std::unique_ptr<std::once_flag[]> blocks;
    };
    mutable Plane planes_[3];
};

using SideImagePtr = std::shared_ptr<const SideImage>;

class SideSampler {
  public:
    SideSampler() = default;
    // Scan lines at linesPerInch along the track, pixels at pixelsPerInch across it, lineBytes a line, the
    // picture's channel; with edges false the document starts at line 0 and pixel 0 (a window).
    SideSampler(SideImagePtr side, double linesPerInch, double pixelsPerInch, uint32_t lineBytes, int channel,
                bool edges = true);
    bool valid() const { return side_ != nullptr; }
    uint32_t lineBytes() const { return lineBytes_; }
    uint8_t track() const { return side_ ? side_->track : 15; }
    // The brightness at a pixel of a line.
    uint8_t at(uint64_t line, uint32_t pixel) const;
    // n pixels of a line from pixel on (all within the line).
    void copyLine(uint64_t line, uint32_t pixel, uint8_t* out, size_t n) const;
    // The document's lines, and those before it.
    uint64_t documentLines() const { return columns_.size(); }
    uint64_t leadInLines() const { return leadIn_; }

  private:
    SideImagePtr side_;
    uint32_t lineBytes_ = 0;
    int channel_ = 0;
    uint64_t leadIn_ = 0;
    std::vector<int32_t> columns_; // picture column of each document line
    std::vector<int32_t> rows_;    // picture row of each pixel, -1 off the document
    // Where the pixels are the column's rows one for one (equal resolutions): pixels first to end - 1
    // show the column's bottom-up rows from firstRow on; the others show the track.
    bool oneForOne_ = false;
    uint32_t first_ = 0, end_ = 0, firstRow_ = 0;
};

} // namespace cqsim
