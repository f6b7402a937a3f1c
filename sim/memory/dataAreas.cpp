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

std::vector<uint8_t> dataArea(int area, const DocumentEntry* document) {
    DocumentEntry defaults;
    const DocumentEntry& d = document ? *document : defaults;
    switch (area) {
    case 42:
        return std::vector<uint8_t>(zoneBytes(d), 0);
    case 43:
    case 44:
        return std::vector<uint8_t>(kPeakList, 0);
    case 45:
        return std::vector<uint8_t>(4, 0);
    case 46:
        return std::vector<uint8_t>(kSampleArea, 0);
    case 47:
        return lengthArea(zoneBytes(d));
    case 48:
        return lengthArea(0); // no samples yet
    }
    return {};
}

} // namespace cqsim
