// The device memory that command 3 addresses and command 36 reads: which region an address falls in,
// and the source that serves reads from an address on.
//
//   0x0000000-0x05FFFFF  area 0: front side (legacy front planes at +0, +0x200000, +0x400000);
//                        configuration 1 in the new mode: the front, then the back (a latch)
//   0x0600000-0x0BFFFFF  configuration 2: area 1, the back; configuration 1: legacy back planes
//   0x0C00000-0x11FFFFF  configuration 2: legacy back planes; configuration 1: unmapped
//   0x2000000-0x2FFFFFF  the pattern area: byte i is i mod 251
//   anything else        zeros
#pragma once
#include "memory/bulkSource.h"
#include "memory/calibrationData.h"
#include "memory/sideArea.h"
#include "memory/sideImage.h"

#include <memory>

#include <string>
#include <vector>

namespace cqsim {

enum class MemoryRegion { FrontArea, BackArea, LegacyBack, Pattern, Unmapped };

inline constexpr uint32_t kPatternStart = 0x2000000;
inline constexpr uint32_t kPatternEnd = 0x3000000;

struct MemoryLayout {
    int configuration = 2; // 2 for board types 5 and 11, else 1
};

MemoryRegion regionOf(uint64_t address, const MemoryLayout& layout);
const char* regionName(MemoryRegion r);
// End (exclusive) of the region that holds address, and the start of a region.
uint64_t regionEnd(uint64_t address, const MemoryLayout& layout);
uint64_t regionStart(MemoryRegion r, const MemoryLayout& layout);

// One side of the presented document as image memory shows it.
struct SideView {
    SideImagePtr image; // none: no document, the track
    uint32_t lineBytes = 0;
    int linesPerInch = 200, pixelsPerInch = 200;
    int light = 0; // the picture's channel in the new mode: 0 red, 1 green, 2 blue
    int step = 1;  // camera pixels per scan pixel
};

// What image memory shows when an address is set: the presented document's sides in the packet's mode.
struct MemoryView {
    MemoryLayout layout;
    bool reduced = false; // mode 64
    int document = 0;     // the presented document, 0 none
    SideView sides[2];
    bool legacy = false;                           // lights 0x33: three colour planes per side
    bool packed = false;                           // 16 levels, two pixels a byte
    std::shared_ptr<const CalibrationData> camera; // camera models: raw values
    bool seam416 = false;
    int areaZeroSide = 0; // configuration 1 in the new mode: the side area 0 shows (0 front, 1 back)
};

// What a read of count bytes from address touches that the device cannot serve: one text per region
// that is unmapped or shows no document. Empty when the whole read is served.
std::vector<std::string> readProblems(uint64_t address, uint64_t count, const MemoryView& view);

// Reads from a fixed start address on, through the view made when the address was set.
class MemorySource : public BulkSource {
  public:
    MemorySource(uint32_t address, MemoryView view);
    uint64_t size() const override { return kUnbounded; }
    void read(uint64_t offset, uint8_t* out, size_t n) const override;
    std::string name() const override;
    uint32_t address() const { return address_; }
    const MemoryView& view() const { return view_; }
    // Bytes of memory one byte of the stream covers (2 in 16-level mode).
    uint32_t pixelsPerByte() const { return stride_; }

  private:
    void readRun(uint64_t address, uint64_t streamOffset, uint8_t* out, size_t n) const;
    AreaReading reading(int side, bool legacyPlane) const;
    uint32_t address_;
    MemoryView view_;
    uint32_t stride_ = 1;
    SideSampler lines_[2];     // the new mode's lines, front and back
    SideSampler planes_[2][3]; // the legacy mode's colour planes (or triplets on camera models)
};

} // namespace cqsim
