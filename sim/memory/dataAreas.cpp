#include "memory/dataAreas.h"

#include <algorithm>
#include <cmath>

namespace cqsim {
namespace {

// The zone holds whole lines at 200 dpi from the leading edge, as many as the document has and the area
// can take.
size_t zoneBytes(const DocumentEntry& d) {
    size_t lines = size_t(std::ceil((d.leadInMM + d.widthMM) * 200 / 25.4));
    return std::min(lines, kZoneMax / kZoneLineBytes) * kZoneLineBytes;
}

// Line j of the zone is scan line j at 200 dpi, byte r its pixel 24 + r above the track floor.
std::vector<uint8_t> zone(const DocumentEntry& d, const SideImagePtr& front) {
    std::vector<uint8_t> b(zoneBytes(d), 0);
    if (!front) return b;
    constexpr uint32_t kFirstRow = 24;
    SideSampler sampler(front, 200, 200, kFirstRow + kZoneLineBytes, 0);
    for (size_t j = 0; j < b.size() / kZoneLineBytes; ++j)
        sampler.copyLine(j, kFirstRow, &b[j * kZoneLineBytes], kZoneLineBytes);
    return b;
}

// 512 big-endian indices, the list ending at the first zero.
std::vector<uint8_t> indexList(const std::vector<uint16_t>* list) {
    std::vector<uint8_t> b(kPeakList, 0);
    for (size_t i = 0; list && i < list->size() && i < kPeakList / 2 - 1; ++i) {
        b[2 * i] = uint8_t((*list)[i] >> 8);
        b[2 * i + 1] = uint8_t((*list)[i]);
    }
    return b;
}

std::vector<uint8_t> lengthArea(size_t n) {
    std::vector<uint8_t> b(4, 0);
    if (n >= 4) {
        b[0] = uint8_t((n - 1) >> 8);
        b[1] = uint8_t(n - 1);
    }
    return b;
}

} // namespace

void AreaPiece::read(uint64_t offset, uint8_t* out, size_t n) const {
    for (size_t i = 0; i < n; ++i) {
        uint64_t at = uint64_t(offset_) + offset + i;
        out[i] = offset + i < length_ && at < bytes_.size() ? bytes_[size_t(at)] : 0;
    }
}

bool knownDataArea(int area) {
    return area >= 42 && area <= 48;
}

std::vector<uint8_t> dataArea(int area, const AreaInputs& in) {
    DocumentEntry defaults;
    const DocumentEntry& d = in.entry ? *in.entry : defaults;
    const Waveform* w = in.waveform;
    switch (area) {
    case 42:
        return zone(d, in.front);
    case 43:
        return indexList(w ? &w->peaks : nullptr);
    case 44:
        return indexList(w ? &w->valleys : nullptr);
    case 45: {
        uint16_t v = w ? w->valleyBefore : 0;
        return {uint8_t(v >> 8), uint8_t(v), 0, 0};
    }
    case 46: {
        std::vector<uint8_t> b(kSampleArea, w ? uint8_t(kWaveBaseline) : 0);
        if (w) std::copy(w->samples.begin(), w->samples.begin() + long(std::min(w->samples.size(), b.size())), b.begin());
        return b;
    }
    case 47:
        return lengthArea(zoneBytes(d));
    case 48:
        return lengthArea(w ? w->samples.size() : 0);
    }
    return {};
}

} // namespace cqsim
