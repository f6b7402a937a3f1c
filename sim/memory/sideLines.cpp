/*
 * Renders a side as a plain rectangle of paper value on the track. SideGeometry::of combines a
 * document entry and a scan packet into sizes in millimetres, renderFlatSide paints them into one
 * buffer of lines, and SideLines answers reads from it, with the track value beyond its end.
 */
#include "memory/sideLines.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cqsim {

SideGeometry SideGeometry::of(const DocumentEntry& e, const ScanPacket& p, int side) {
    SideGeometry g;
    g.lineBytes = p.lineBytes(side);
    // A resolution or factor of 0 falls back to 200, which keeps the divisions below defined.
    int lpi = ScanPacket::linesPerInch(p.resolution[side]);
    g.lineMM = 25.4 / (lpi ? lpi : 200);
    g.pixelMM = 25.4 / (p.factor[side] ? p.factor[side] : 200);
    g.leadInMM = e.leadInMM;
    g.liftMM = e.liftMM;
    g.widthMM = side == 1 ? e.backWidthMM.value_or(e.widthMM) : e.widthMM;
    g.heightMM = side == 1 ? e.backHeightMM.value_or(e.heightMM) : e.heightMM;
    g.paper = uint8_t(e.paper);
    g.track = uint8_t(e.track);
    return g;
}

uint64_t SideGeometry::documentLines() const {
    // 3 + 150 mm at 0.127 mm a line is 1204.7, so 1205 lines.
    return uint64_t(std::ceil((leadInMM + widthMM) / lineMM));
}

SideLines::SideLines(const SideGeometry& g, std::vector<uint8_t> lines) : g_(g), lines_(std::move(lines)) {
    count_ = g_.lineBytes ? lines_.size() / g_.lineBytes : 0;
}

uint8_t SideLines::at(uint64_t line, uint32_t pixel) const {
    if (line >= count_ || pixel >= g_.lineBytes) return g_.track;
    return lines_[line * g_.lineBytes + pixel];
}

void SideLines::copy(uint64_t offset, uint8_t* out, size_t n) const {
    uint64_t have = lines_.size();
    // An offset past the buffer skips the copy, and the fill below covers all n bytes.
    if (offset < have) {
        size_t run = size_t(std::min<uint64_t>(n, have - offset));
        std::memcpy(out, lines_.data() + offset, run);
        out += run;
        n -= run;
    }
    std::memset(out, g_.track, n);
}

std::shared_ptr<const SideLines> renderFlatSide(const SideGeometry& g) {
    // The extra line lies past the document's trailing edge and stays track.
    uint64_t count = g.lineBytes ? g.documentLines() + 1 : 0;
    std::vector<uint8_t> lines(size_t(count * g.lineBytes), g.track);
    for (uint64_t k = 0; k < count; ++k) {
        double at = double(k) * g.lineMM - g.leadInMM;
        if (at < 0 || at >= g.widthMM) continue;
        uint8_t* line = lines.data() + k * g.lineBytes;
        for (uint32_t p = 0; p < g.lineBytes; ++p) {
            double up = double(p) * g.pixelMM - g.liftMM;
            if (up >= 0 && up < g.heightMM) line[p] = g.paper;
        }
    }
    return std::make_shared<SideLines>(g, std::move(lines));
}

} // namespace cqsim
