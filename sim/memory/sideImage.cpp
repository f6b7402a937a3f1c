#include "memory/sideImage.h"

#include <cmath>
#include <cstring>

namespace cqsim {
namespace {

// The picture index that a scan index hits, nearest neighbour from the centre of the scan pixel.
int64_t sourceIndex(int64_t i, double pictureDpi, double scanDpi) {
    return int64_t(std::floor((double(i) + 0.5) * pictureDpi / scanDpi));
}

} // namespace

SideSampler::SideSampler(SideImagePtr side, double linesPerInch, double pixelsPerInch, uint32_t lineBytes,
                         int channel, bool edges)
    : side_(std::move(side)), lineBytes_(lineBytes), channel_(channel) {
    const Raster& r = *side_->picture;
    if (linesPerInch <= 0 || pixelsPerInch <= 0 || r.width == 0 || r.height == 0) return;
    leadIn_ = edges ? uint64_t(std::llround(side_->leadInMM * linesPerInch / 25.4)) : 0;
    int64_t lift = edges ? std::llround(side_->liftMM * pixelsPerInch / 25.4) : 0;
    int64_t lines = std::llround(double(r.width) * linesPerInch / r.dpi);
    columns_.resize(size_t(lines > 0 ? lines : 0));
    for (size_t i = 0; i < columns_.size(); ++i) {
        int64_t c = std::min<int64_t>(sourceIndex(int64_t(i), r.dpi, linesPerInch), r.width - 1);
        columns_[i] = int32_t(side_->front ? r.width - 1 - c : c);
    }
    rows_.assign(lineBytes, -1);
    for (uint32_t p = 0; p < lineBytes; ++p) {
        int64_t j = int64_t(p) - lift;
        if (j < 0) continue;
        int64_t src = sourceIndex(j, r.dpi, pixelsPerInch);
        if (src < int64_t(r.height)) rows_[p] = int32_t(r.height - 1 - src);
    }
}

uint8_t SideSampler::at(uint64_t line, uint32_t pixel) const {
    if (!side_ || line < leadIn_ || line - leadIn_ >= columns_.size() || pixel >= lineBytes_) return track();
    int32_t row = rows_[pixel];
    if (row < 0) return side_->track;
    return side_->picture->at(uint32_t(columns_[line - leadIn_]), uint32_t(row), channel_);
}

void SideSampler::copyLine(uint64_t line, uint32_t pixel, uint8_t* out, size_t n) const {
    if (!side_ || line < leadIn_ || line - leadIn_ >= columns_.size()) {
        std::memset(out, track(), n);
        return;
    }
    const Raster& r = *side_->picture;
    size_t channels = size_t(r.channels);
    const uint8_t* column =
        r.data.data() + size_t(columns_[line - leadIn_]) * channels + size_t(r.channels == 1 ? 0 : channel_);
    size_t stride = size_t(r.width) * channels;
    for (size_t i = 0; i < n; ++i) {
        int32_t row = pixel + i < lineBytes_ ? rows_[pixel + i] : -1;
        out[i] = row < 0 ? side_->track : column[size_t(row) * stride];
    }
}

} // namespace cqsim
