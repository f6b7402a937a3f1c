#include "memory/memoryMap.h"

#include <cstdio>
#include <cstring>

namespace cqsim {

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
    return 0;
}

std::vector<std::string> readProblems(uint64_t address, uint64_t count, const MemoryView& view) {
    std::vector<std::string> problems;
    uint64_t a = address, end = address + count;
    while (a < end) {
        MemoryRegion r = regionOf(a, view.layout);
        uint64_t stop = std::min(end, regionEnd(a, view.layout));
        const char* why = nullptr;
        if (r == MemoryRegion::Unmapped)
            why = "";
        else if (r == MemoryRegion::LegacyBack)
            why = " (legacy planes not built yet)";
        else if (r == MemoryRegion::FrontArea && !view.front)
            why = " (no document presented: the track)";
        else if (r == MemoryRegion::BackArea && !view.back)
            why = " (no document presented: the track)";
        if (why) {
            char text[120];
            std::snprintf(text, sizeof text, "%s memory 0x%07llX-0x%07llX read as %s%s", regionName(r),
                          (unsigned long long)a, (unsigned long long)(stop - 1),
                          r == MemoryRegion::Unmapped ? "zeros" : "data", why);
            problems.push_back(text);
        }
        a = stop;
    }
    return problems;
}

MemorySource::MemorySource(uint32_t address, MemoryView view) : address_(address), view_(std::move(view)) {}

void MemorySource::read(uint64_t offset, uint8_t* out, size_t n) const {
    uint64_t a = uint64_t(address_) + offset;
    while (n) {
        uint64_t end = regionEnd(a, view_.layout);
        size_t run = size_t(std::min<uint64_t>(n, end - a));
        MemoryRegion r = regionOf(a, view_.layout);
        uint64_t at = a - regionStart(r, view_.layout);
        const SideLines* side = r == MemoryRegion::FrontArea  ? view_.front.get()
                                : r == MemoryRegion::BackArea ? view_.back.get()
                                                              : nullptr;
        if (r == MemoryRegion::Pattern)
            fillPattern(at, out, run);
        else if (side)
            side->copy(at, out, run);
        else if (r == MemoryRegion::FrontArea || r == MemoryRegion::BackArea)
            std::memset(out, 15, run); // no document: the dark track
        else
            std::memset(out, 0, run);
        out += run;
        n -= run;
        a += run;
    }
}

std::string MemorySource::name() const {
    char text[64];
    std::snprintf(text, sizeof text, "memory@0x%07X%s", address_, view_.reduced ? " reduced" : "");
    std::string s = text;
    if (view_.document) s += " doc " + std::to_string(view_.document);
    return s;
}

} // namespace cqsim
