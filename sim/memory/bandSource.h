// The OCR band the camera models send in blocks of command 38: its first four bytes are its total size
// (big-endian, counting every byte), the rest are the samples. Block 0 is always kBandBlock bytes, padded
// with zeros when the band is smaller.
#pragma once
#include "memory/bulkSource.h"
#include "memory/calibrationData.h"
#include "memory/sideImage.h"

namespace cqsim {

inline constexpr uint32_t kBandBlock = 65472; // 682 columns of 96 samples
inline constexpr int kLastBandBlock = 255;
inline constexpr uint32_t kBandSamples = 96;
inline constexpr uint32_t kBandLeadIn = 16;

class BandData : public BulkSource {
  public:
    virtual uint32_t total() const = 0;
    uint64_t size() const override { return total() < kBandBlock ? kBandBlock : total(); }
};

// A band of any total for link tests: the size bytes, then byte i = i mod 251.
class SyntheticBand : public BandData {
  public:
    explicit SyntheticBand(uint32_t total) : total_(total) {}
    uint32_t total() const override { return total_; }
    void read(uint64_t offset, uint8_t* out, size_t n) const override;
    std::string name() const override { return "band(" + std::to_string(total_) + ")"; }

  private:
    uint32_t total_;
};

// The band of a document: w columns of 96 raw samples of the OCR head, column c the document's line
// c - 16 at 200 dpi (16 columns of track before it), sample r its row r above the bottom edge; w is a
// multiple of 4.
class DocumentBand : public BandData {
  public:
    DocumentBand(SideImagePtr front, const CalibrationData& calibration);
    uint32_t total() const override { return columns_ * kBandSamples; }
    void read(uint64_t offset, uint8_t* out, size_t n) const override;
    std::string name() const override { return "band(document, " + std::to_string(total()) + ")"; }

  private:
    SideSampler sampler_;
    uint32_t columns_ = 0;
    uint8_t raw_[256];
};

} // namespace cqsim
