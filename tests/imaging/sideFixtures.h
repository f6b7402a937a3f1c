// Side records of a chosen geometry for the imaging tests, with a placement buffer of their own filled
// with a sentinel value.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "sideRecord.h"

namespace cqtest {

constexpr uint8_t kSentinel = 0xA5;

struct Geometry {
    int rotation = 270, mode = 1, flip = 1, reduction = 0;
    int columnBytes = 16, columnHeight = 16, width = 8; // width: placed width (transfer lines)
    int frame = 0;
    bool cut = false;
    int lineOffset = 0, pixelOffset = 0;
    int linesAfterCut = -1;   // -1: the lines the picture needs (with the line offset)
    int64_t bufferBytes = -1; // -1: width x (column height + 2 x frame)
};

struct SideDeleter {
    void operator()(SideRecord* r) const;
};
using SidePtr = std::unique_ptr<SideRecord, SideDeleter>;

// setupSideGeometry has run: the routine is installed and the offsets computed.
SidePtr makeSide(const Geometry& g);
std::vector<uint8_t> pictureOf(const SideRecord& r);

} // namespace cqtest
