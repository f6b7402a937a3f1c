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

std::vector<std::string> readProblems(uint64_t address, uint64_t count, const MemoryLayout& layout) {
    std::vector<std::string> problems;
    uint64_t a = address, end = address + count;
    while (a < end) {
        MemoryRegion r = regionOf(a, layout);
        uint64_t stop = std::min(end, regionEnd(a, layout));
        if (r != MemoryRegion::Pattern) {
            char text[120];
            std::snprintf(text, sizeof text, "%s memory 0x%07llX-0x%07llX read as zeros%s", regionName(r),
                          (unsigned long long)a, (unsigned long long)(stop - 1),
                          r == MemoryRegion::Unmapped ? "" : " (side images not built yet)");
            problems.push_back(text);
        }
        a = stop;
    }
    return problems;
}

MemorySource::MemorySource(uint32_t address, MemoryLayout layout, bool reduced)
    : address_(address), layout_(layout), reduced_(reduced) {}

void MemorySource::read(uint64_t offset, uint8_t* out, size_t n) const {
    uint64_t a = uint64_t(address_) + offset;
    while (n) {
        uint64_t end = regionEnd(a, layout_);
        size_t run = size_t(std::min<uint64_t>(n, end - a));
        if (regionOf(a, layout_) == MemoryRegion::Pattern)
            fillPattern(a - kPatternStart, out, run);
        else
            std::memset(out, 0, run);
        out += run;
        n -= run;
        a += run;
    }
}

std::string MemorySource::name() const {
    char text[48];
    std::snprintf(text, sizeof text, "memory@0x%07X%s", address_, reduced_ ? " reduced" : "");
    return text;
}

} // namespace cqsim
