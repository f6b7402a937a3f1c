// The test generator of command 69: byte i is data[i mod n], or (parameter + i) mod 256 without data.
#pragma once
#include "memory/bulkSource.h"

#include <vector>

namespace cqsim {

class GeneratorSource : public BulkSource {
  public:
    GeneratorSource(uint8_t parameter, std::vector<uint8_t> data)
        : parameter_(parameter), data_(std::move(data)) {}
    uint64_t size() const override { return kUnbounded; }
    void read(uint64_t offset, uint8_t* out, size_t n) const override;
    std::string name() const override;

  private:
    uint8_t parameter_;
    std::vector<uint8_t> data_;
};

} // namespace cqsim
