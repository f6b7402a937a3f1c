/*
 * Samples a picture as scan lines. The SideSampler constructor works out the picture column of
 * each document line and the picture row of each pixel, so that at and copyLine merely look them
 * up. at reads the picture directly, while copyLine takes a whole column from SideImage::column,
 * which copies the picture into bottom-up columns block by block. Once flags guard that cache,
 * because samplers on several threads may share one const SideImage.
 */
#include "memory/sideImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cqsim {
namespace {

// The picture index that a scan index hits, nearest neighbour from the centre of the scan pixel.
int64_t sourceIndex(int64_t i, double pictureDpi, double scanDpi) {
    // Picture 200 and scan 100 dpi: index 3 has its centre at 3.5 and hits 3.5 x 2 = 7.
    return int64_t(std::floor((double(i) + 0.5) * pictureDpi / scanDpi));
}

} // namespace

namespace {

constexpr uint32_t kColumnBlock = 64;

// Columns x0 to x1 - 1 of the picture's channel c, bottom row first, in tiles of kColumnBlock rows: a
// tile's rows stay in the cache while each column of it is written in one run.
template <size_t Channels> void toColumns(const Raster& r, size_t c, uint32_t x0, uint32_t x1, uint8_t* out) {
    const uint32_t w = r.width, h = r.height;
    const size_t stride = size_t(w) * Channels;
    for (uint32_t y0 = 0; y0 < h; y0 += kColumnBlock) {
        const uint32_t y1 = std::min(y0 + kColumnBlock, h);
        for (uint32_t x = x0; x < x1; ++x) {
            const uint8_t* from = r.data.data() + size_t(x) * Channels + c;
            // Points at the last byte of the column's h bytes; stepping back by y puts the top row
            // there and the bottom row first.
            uint8_t* to = out + size_t(x) * h + (h - 1);
            for (uint32_t y = y0; y < y1; ++y) *(to - y) = from[size_t(y) * stride];
        }
    }
}

} // namespace

const uint8_t* SideImage::column(int channel, uint32_t x) const {
    const Raster& r = *picture;
    // A one-channel picture serves every requested channel from plane 0.
    const int c = r.channels == 1 ? 0 : std::clamp(channel, 0, r.channels - 1);
    Plane& p = planes_[c];
    // Must run before the block flags are used, since it creates them. The bytes are sized once
    // and not resized later, so returned pointers stay valid as long as the SideImage.
    std::call_once(p.allocated, [&] {
        p.bytes.resize(size_t(r.width) * r.height);
        p.blocks = std::make_unique<std::once_flag[]>((r.width + kColumnBlock - 1) / kColumnBlock);
    });
    std::call_once(p.blocks[x / kColumnBlock], [&] {
        // In a picture 150 wide, column 130 falls in block 2, which covers columns 128 to 149.
        const uint32_t x0 = x / kColumnBlock * kColumnBlock, x1 = std::min(x0 + kColumnBlock, r.width);
        if (r.channels == 3)
            toColumns<3>(r, size_t(c), x0, x1, p.bytes.data());
        else if (r.channels == 1)
            toColumns<1>(r, 0, x0, x1, p.bytes.data());
        else
            for (uint32_t y = 0; y < r.height; ++y)
                for (uint32_t k = x0; k < x1; ++k) p.bytes[size_t(k) * r.height + (r.height - 1 - y)] = r.at(k, y, c);
    });
    return p.bytes.data() + size_t(x) * r.height;
}

SideSampler::SideSampler(SideImagePtr side, double linesPerInch, double pixelsPerInch, uint32_t lineBytes,
                         int channel, bool edges)
    : side_(std::move(side)), lineBytes_(lineBytes), channel_(channel) {
    const Raster& r = *side_->picture;
    // The side must not be null. Returning here leaves no document lines, so each read gives the
    // track.
    if (linesPerInch <= 0 || pixelsPerInch <= 0 || r.width == 0 || r.height == 0) return;
    // A lead-in of 3 mm at 200 lines per inch is 23.6, rounded to 24 lines.
    leadIn_ = edges ? uint64_t(std::llround(side_->leadInMM * linesPerInch / 25.4)) : 0;
    int64_t lift = edges ? std::llround(side_->liftMM * pixelsPerInch / 25.4) : 0;
    int64_t lines = std::llround(double(r.width) * linesPerInch / r.dpi);
    columns_.resize(size_t(lines > 0 ? lines : 0));
    for (size_t i = 0; i < columns_.size(); ++i) {
        // The rounded line count can reach past the picture: 5 columns at 200 dpi scanned at 100
        // make 3 lines, and the last would hit column 5 without the limit.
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
    // One for one: the document's pixels are consecutive rows upwards.
    uint32_t p = 0;
    while (p < lineBytes && rows_[p] < 0) ++p;
    // If no pixel meets the document, both ends equal lineBytes and the whole line is track.
    first_ = end_ = p;
    if (p < lineBytes) firstRow_ = uint32_t(r.height - 1 - rows_[p]);
    while (end_ < lineBytes && rows_[end_] >= 0 && uint32_t(r.height - 1 - rows_[end_]) == firstRow_ + (end_ - first_))
        ++end_;
    oneForOne_ = true;
    // A document pixel after the run means rows were repeated or skipped, as when resolutions
    // differ, and a plain copy would be wrong.
    for (uint32_t q = end_; q < lineBytes && oneForOne_; ++q) oneForOne_ = rows_[q] < 0;
}

uint8_t SideSampler::at(uint64_t line, uint32_t pixel) const {
    // The lead-in test comes before the subtraction, which would wrap around for earlier lines.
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
    const uint8_t* column = side_->column(channel_, uint32_t(columns_[line - leadIn_]));
    if (oneForOne_) {
        // Track, the column's run, track.
        const uint64_t from = pixel, to = uint64_t(pixel) + n;
        // Clamping both ends to the request makes the three parts add up to n: pixels 10 to 29
        // against a run of 20 to 99 give 10 of track and 10 copied. A run outside the request
        // gives a = b and track alone.
        const uint64_t a = std::clamp<uint64_t>(first_, from, to), b = std::clamp<uint64_t>(end_, from, to);
        std::memset(out, side_->track, size_t(a - from));
        if (b > a) std::memcpy(out + (a - from), column + firstRow_ + (a - first_), size_t(b - a));
        std::memset(out + (std::max(a, b) - from), side_->track, size_t(to - std::max(a, b)));
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        int32_t row = pixel + i < lineBytes_ ? rows_[pixel + i] : -1;
        // rows_ counts from the picture's top and the column from its bottom, hence the flip.
        out[i] = row < 0 ? side_->track : column[r.height - 1 - uint32_t(row)];
    }
}

} // namespace cqsim
