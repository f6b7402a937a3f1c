// One side of a document as the camera sees it: scan lines of lineBytes brightness values, one line per
// position along the track, the document's picture on the dark track.
//
// Line k lies k x 25.4 / d mm from the start of the scan, the document's leading edge LeadInMM after it
// (d = lines per inch of the side's resolution code). Pixel p lies p x 25.4 / factor mm above the track
// floor, the document's bottom edge LiftMM above it. Lines and pixels off the document show the track.
#pragma once
#include "device/scanPacket.h"
#include "stack/stackContents.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace cqsim {

struct SideGeometry {
    uint32_t lineBytes = 0;
    double lineMM = 0.127, pixelMM = 0.127;
    double leadInMM = 3, liftMM = 0, widthMM = 175, heightMM = 80;
    uint8_t paper = 220, track = 15;
    // Side 0 front, 1 back, with the document's extents for that side.
    static SideGeometry of(const DocumentEntry& e, const ScanPacket& p, int side);
    // Lines from the start of the scan to the trailing edge, rounded up.
    uint64_t documentLines() const;
};

class SideLines {
  public:
    SideLines(const SideGeometry& g, std::vector<uint8_t> lines);
    const SideGeometry& geometry() const { return g_; }
    uint32_t lineBytes() const { return g_.lineBytes; }
    uint64_t lineCount() const { return count_; }
    uint8_t track() const { return g_.track; }
    // The brightness at a pixel of a line; the track beyond the rendered lines.
    uint8_t at(uint64_t line, uint32_t pixel) const;
    // n bytes of the side's lines from byte offset on (line = offset / lineBytes).
    void copy(uint64_t offset, uint8_t* out, size_t n) const;

  private:
    SideGeometry g_;
    std::vector<uint8_t> lines_;
    uint64_t count_ = 0;
};

// The side drawn flat: the paper where the document is, the track elsewhere.
std::shared_ptr<const SideLines> renderFlatSide(const SideGeometry& g);

} // namespace cqsim
