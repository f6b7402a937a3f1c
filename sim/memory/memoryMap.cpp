/*
 * Maps device addresses to regions and serves byte streams from them. A MemorySource builds its
 * samplers once, from the view it is given. An unreduced read is then cut at region borders, and
 * at legacy plane borders when there is no camera, so that readRun can treat each run as one kind
 * of memory; a reduced read goes to readRun whole. The cutting depends on regionOf, regionEnd and
 * regionStart agreeing on the borders, so a change to one needs the same change in the others.
 */
#include "memory/memoryMap.h"

#include <cstdio>
#include <cstring>

namespace cqsim {

// The two middle ranges change meaning with the configuration: 0x700000 is the back area in
// configuration 2 and a legacy back plane otherwise.
MemoryRegion regionOf(uint64_t a, const MemoryLayout& layout) {
    if (a < 0x600000) return MemoryRegion::FrontArea;
    if (a < 0xC00000) return layout.configuration == 2 ? MemoryRegion::BackArea : MemoryRegion::LegacyBack;
    if (a < 0x1200000) return layout.configuration == 2 ? MemoryRegion::LegacyBack : MemoryRegion::Unmapped;
    if (a >= kPatternStart && a < kPatternEnd) return MemoryRegion::Pattern;
    return MemoryRegion::Unmapped;
}

const char* regionName(MemoryRegion r) {
    switch (r) {
    case MemoryRegion::FrontArea:
        return "front";
    case MemoryRegion::BackArea:
        return "back";
    case MemoryRegion::LegacyBack:
        return "legacy-back";
    case MemoryRegion::Pattern:
        return "pattern";
    case MemoryRegion::Unmapped:
        break;
    }
    return "unmapped";
}

// The borders are the same in both configurations, so the layout plays no part. An unmapped
// stretch can therefore be cut in two: in configuration 1 a piece ends at 0x1200000 although both
// sides of it are unmapped.
uint64_t regionEnd(uint64_t a, const MemoryLayout&) {
    static const uint64_t bounds[] = {0x600000, 0xC00000, 0x1200000, kPatternStart, kPatternEnd};
    for (uint64_t b : bounds)
        if (a < b) return b;
    return UINT64_MAX;
}

uint64_t regionStart(MemoryRegion r, const MemoryLayout& layout) {
    switch (r) {
    case MemoryRegion::FrontArea:
        return 0;
    case MemoryRegion::BackArea:
        return 0x600000;
    case MemoryRegion::LegacyBack:
        return layout.configuration == 2 ? 0xC00000 : 0x600000;
    case MemoryRegion::Pattern:
        return kPatternStart;
    case MemoryRegion::Unmapped:
        break;
    }
    // With a start of 0, an offset into unmapped memory is the address itself.
    return 0;
}

// Walks the range region by region. The count is in addresses and no 16-level stride is applied
// here; a count of 0 gives an empty list.
std::vector<std::string> readProblems(uint64_t address, uint64_t count, const MemoryView& view) {
    std::vector<std::string> problems;
    uint64_t a = address, end = address + count;
    while (a < end) {
        MemoryRegion r = regionOf(a, view.layout);
        uint64_t stop = std::min(end, regionEnd(a, view.layout));
        bool side =
            r == MemoryRegion::FrontArea || r == MemoryRegion::BackArea || r == MemoryRegion::LegacyBack;
        if (r == MemoryRegion::Unmapped || (side && !view.document)) {
            char text[120];
            std::snprintf(text, sizeof text, "%s memory 0x%07llX-0x%07llX read as %s", regionName(r),
                          (unsigned long long)a, (unsigned long long)(stop - 1),
                          r == MemoryRegion::Unmapped ? "zeros" : "the track (no document presented)");
            problems.push_back(text);
        }
        a = stop;
    }
    return problems;
}

MemorySource::MemorySource(uint32_t address, MemoryView view) : address_(address), view_(std::move(view)) {
    MemoryRegion r = regionOf(address_, view_.layout);
    bool sideArea =
        r == MemoryRegion::FrontArea || r == MemoryRegion::BackArea || r == MemoryRegion::LegacyBack;
    // The stride is settled by the start address and kept for the whole stream. With 2, stream
    // byte 10 begins at address_ + 20.
    if (view_.packed && !view_.reduced && !view_.camera && sideArea) stride_ = 2;
    for (int side = 0; side < 2; ++side) {
        const SideView& v = view_.sides[side];
        // A side without an image keeps a default sampler, whose line length of 0 makes the area
        // readers fill with the track value.
        if (!v.image) continue;
        lines_[side] = SideSampler(v.image, v.linesPerInch, v.pixelsPerInch, v.lineBytes, v.light);
        if (!view_.legacy) continue;
        // The planes come at 133/400 of the line rate; the camera's triplets at the line rate.
        double along = view_.camera ? v.linesPerInch : v.linesPerInch * 133.0 / 400;
        for (int q = 0; q < 3; ++q)
            planes_[side][q] = SideSampler(v.image, along, v.pixelsPerInch, v.lineBytes, q);
    }
}

AreaReading MemorySource::reading(int side, bool legacyPlane) const {
    AreaReading how;
    how.packed = stride_ == 2;
    how.camera = view_.camera;
    how.side = side;
    // Calibration rows go by side, then light: the back's green is row 1 x 3 + 1 = 4. readTriplets
    // works out its own row for each line instead.
    how.whiteRow = side * 3 + view_.sides[side].light;
    how.step = view_.sides[side].step;
    how.seam416 = legacyPlane && view_.seam416;
    if (view_.reduced) {
        // The box is 4 pixels across at 200 pixels per inch and 2 otherwise; a legacy plane takes
        // 4 lines along in either case.
        how.reduce = view_.sides[side].pixelsPerInch == 200 ? 4 : 2;
        how.reduceAlong = legacyPlane ? 4 : how.reduce;
        how.camera.reset(); // the preview is brightness
    }
    return how;
}

// A run of the stream that stays inside one region (and one legacy plane).
void MemorySource::readRun(uint64_t a, uint64_t streamOffset, uint8_t* out, size_t n) const {
    MemoryRegion r = regionOf(a, view_.layout);
    uint64_t at = a - regionStart(r, view_.layout);
    uint64_t reducedStart = uint64_t(address_) - regionStart(r, view_.layout);
    // With the reduced view the stream counts reduced pixels from the address on.
    uint64_t start = view_.reduced ? reducedStart : at;
    // Unreduced, the address already includes the stream offset times the stride, so passing the
    // offset on as well would count it twice.
    uint64_t offset = view_.reduced ? streamOffset : 0;
    bool legacyArea = r == MemoryRegion::LegacyBack || (r == MemoryRegion::FrontArea && view_.legacy);
    if (r == MemoryRegion::Pattern) {
        fillPattern(at, out, n);
    } else if (r == MemoryRegion::Unmapped || !view_.document) {
        // 15 is also what a sampler without a side reports as its track.
        std::memset(out, r == MemoryRegion::Unmapped ? 0 : 15, n);
    } else if (legacyArea) {
        int side = r == MemoryRegion::LegacyBack ? 1 : 0;
        if (view_.camera) {
            readTriplets(planes_[side], reading(side, false), start + offset, out, n);
        } else {
            // A region of 0x600000 holds three planes, so the index stays within 0 to 2: offset
            // 0x450000 is plane 2 at 0x50000.
            uint64_t plane = start / 0x200000;
            readSideArea(planes_[side][plane], reading(side, true), start % 0x200000, offset, out, n);
        }
    } else {
        // BackArea occurs in configuration 2 alone, so areaZeroSide decides just what area 0 shows
        // in configuration 1.
        int side = r == MemoryRegion::BackArea ? 1 : view_.layout.configuration == 1 ? view_.areaZeroSide : 0;
        readSideArea(lines_[side], reading(side, false), start, offset, out, n);
    }
}

void MemorySource::read(uint64_t offset, uint8_t* out, size_t n) const {
    if (view_.reduced) {
        // A reduced stream stays in the region (and plane) of its address.
        readRun(address_, offset, out, n);
        return;
    }
    while (n) {
        uint64_t a = uint64_t(address_) + offset * stride_;
        MemoryRegion r = regionOf(a, view_.layout);
        uint64_t end = regionEnd(a, view_.layout);
        bool planes = r == MemoryRegion::LegacyBack || (r == MemoryRegion::FrontArea && view_.legacy);
        // Each legacy plane has its own sampler, so a run must stop at the plane's end: offset
        // 0x250000 ends at 0x400000. Camera triplets interleave the colours line by line and run
        // through the region uncut.
        if (planes && !view_.camera) {
            uint64_t base = regionStart(r, view_.layout);
            end = std::min(end, base + ((a - base) / 0x200000 + 1) * 0x200000);
        }
        // Rounded up, so that a byte whose first pixel lies before the end belongs to this run: 5
        // addresses left at stride 2 give 3 bytes, the last one taking its second pixel through
        // the same area.
        size_t run = size_t(std::min<uint64_t>(n, (end - a + stride_ - 1) / stride_));
        if (run == 0) run = 1;
        readRun(a, offset, out, run);
        out += run;
        n -= run;
        offset += run;
    }
}

std::string MemorySource::name() const {
    char text[64];
    std::snprintf(text, sizeof text, "memory@0x%07X%s%s", address_, view_.reduced ? " reduced" : "",
                  stride_ == 2 ? " 16-level" : "");
    std::string s = text;
    if (view_.document) s += " doc " + std::to_string(view_.document);
    return s;
}

} // namespace cqsim
