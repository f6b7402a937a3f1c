// The OCR band the camera models send in blocks of command 38: its first four bytes are its total size
// (big-endian, counting every byte), the rest are the samples. Block 0 is always kBandBlock bytes, padded
// with zeros when the band is smaller.
#pragma once
#include "memory/bulkSource.h"

namespace cqsim {

inline constexpr uint32_t kBandBlock = 65472; // 682 columns of 96 samples
inline constexpr int kLastBandBlock = 255;

// A band of any total for link tests: the size bytes, then byte i = i mod 251.
class SyntheticBand : public BulkSource {
  public:
    explicit SyntheticBand(uint32_t total) : total_(total) {}
    uint64_t size() const override { return total_ < kBandBlock ? kBandBlock : total_; }
    void read(uint64_t offset, uint8_t* out, size_t n) const override;
    std::string name() const override { return "band(" + std::to_string(total_) + ")"; }
    uint32_t total() const { return total_; }

  private:
    uint32_t total_;
};

} // namespace cqsim
