// Bytes the device can send on the bulk pipe: a source is immutable once made, so that a transfer in
// progress may keep reading it while the device arms the next one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cqsim {

class BulkSource {
  public:
    virtual ~BulkSource() = default;
    // Bytes it holds; kUnbounded for device memory, which every read finds data in.
    virtual uint64_t size() const = 0;
    // Copies n bytes from offset; bytes beyond size() read as zeros.
    virtual void read(uint64_t offset, uint8_t* out, size_t n) const = 0;
    virtual std::string name() const = 0;
    static constexpr uint64_t kUnbounded = UINT64_MAX;
};

using SourcePtr = std::shared_ptr<const BulkSource>;

// A fixed block of bytes (code-line buffer, data areas, tables).
class BytesSource : public BulkSource {
  public:
    BytesSource(std::string name, std::vector<uint8_t> bytes)
        : name_(std::move(name)), bytes_(std::move(bytes)) {}
    uint64_t size() const override { return bytes_.size(); }
    void read(uint64_t offset, uint8_t* out, size_t n) const override;
    std::string name() const override { return name_; }

  private:
    std::string name_;
    std::vector<uint8_t> bytes_;
};

// Zeros of a given size (a read with nothing armed).
class ZeroSource : public BulkSource {
  public:
    explicit ZeroSource(std::string name) : name_(std::move(name)) {}
    uint64_t size() const override { return kUnbounded; }
    void read(uint64_t, uint8_t* out, size_t n) const override;
    std::string name() const override { return name_; }

  private:
    std::string name_;
};

// The pattern rule of the test area: byte i is (phase + i) mod 251.
void fillPattern(uint64_t phase, uint8_t* out, size_t n);

} // namespace cqsim
