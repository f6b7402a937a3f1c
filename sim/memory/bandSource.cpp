/*
 * Computes band bytes on demand from the absolute offset, so a read may start and end anywhere.
 * Both read() methods write the samples first and then call head(), which lays the size over bytes
 * 0 to 3; the reverse order would lose it.
 */
#include "memory/bandSource.h"

#include <cstring>

namespace cqsim {
namespace {

void head(uint32_t total, uint64_t offset, uint8_t* out, size_t n) {
    const uint8_t b[4] = {uint8_t(total >> 24), uint8_t(total >> 16), uint8_t(total >> 8), uint8_t(total)};
    for (size_t i = 0; i < n && offset + i < 4; ++i)
        out[i] = b[offset + i];
}

} // namespace

void SyntheticBand::read(uint64_t offset, uint8_t* out, size_t n) const {
    for (size_t i = 0; i < n; ++i) {
        uint64_t at = offset + i;
        out[i] = at < total_ ? uint8_t(at % 251) : 0;
    }
    head(total_, offset, out, n);
}

DocumentBand::DocumentBand(SideImagePtr front, const CalibrationData& calibration) {
    sampler_ = SideSampler(front, 200, 200, kBandSamples, 0, false);
    // Rounds the column count up to a multiple of 4: 1201 document lines give (16 + 1201 + 3) / 4
    // * 4 = 1220 columns.
    columns_ = uint32_t((kBandLeadIn + sampler_.documentLines() + 3) / 4 * 4);
    // Tabulates all 256 brightness values, so read() needs no calibration object afterwards.
    for (int v = 0; v < 256; ++v)
        raw_[v] = calibration.ocrRaw(uint8_t(v));
}

void DocumentBand::read(uint64_t offset, uint8_t* out, size_t n) const {
    uint32_t total = this->total();
    for (size_t i = 0; i < n; ++i) {
        uint64_t at = offset + i;
        if (at >= total) {
            out[i] = 0;
            continue;
        }
        uint64_t column = at / kBandSamples;
        uint32_t r = uint32_t(at % kBandSamples);
        uint8_t v = column < kBandLeadIn ? sampler_.track() : sampler_.at(column - kBandLeadIn, r);
        out[i] = raw_[v];
    }
    head(total, offset, out, n); // the size overlays the first samples, which are track
}

} // namespace cqsim
