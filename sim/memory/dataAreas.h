// The data areas command 4 reads, per document: 42 the code-line zone image, 43 and 44 the peak and
// valley lists of the magnetic waveform, 45 the valley before the first peak, 46 the waveform samples,
// 47 and 48 the lengths of areas 42 and 46 (BE16 n - 1 in bytes 0-1, so that the readers, which round the
// count down to a multiple of 4 and add 4, take exactly n).
//
// Their sizes are the device's; without a waveform areas 43-46 hold zeros and area 48 a count of 0.
#pragma once
#include "memory/bulkSource.h"
#include "memory/sideImage.h"
#include "stack/stackContents.h"
#include "synth/waveform.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace cqsim {

inline constexpr size_t kZoneLineBytes = 104; // window-4 rows 24-127
inline constexpr size_t kZoneMax = 65532;
inline constexpr size_t kPeakList = 1024;
inline constexpr size_t kSampleArea = 17408;

// A piece of an area as command 4 arms it: length bytes from offset on, zeros past the area's end.
class AreaPiece : public BulkSource {
  public:
    AreaPiece(int area, std::vector<uint8_t> bytes, uint32_t offset, uint32_t length)
        : area_(area), bytes_(std::move(bytes)), offset_(offset), length_(length) {}
    uint64_t size() const override { return length_; }
    void read(uint64_t offset, uint8_t* out, size_t n) const override;
    std::string name() const override {
        return "area" + std::to_string(area_) + "+" + std::to_string(offset_);
    }

  private:
    int area_;
    std::vector<uint8_t> bytes_;
    uint32_t offset_, length_;
};

// What the areas of a document are made of; all may be missing (no document: the built-in defaults).
struct AreaInputs {
    const DocumentEntry* entry = nullptr;
    const Waveform* waveform = nullptr;
    SideImagePtr front;
};

bool knownDataArea(int area);
std::vector<uint8_t> dataArea(int area, const AreaInputs& in);

} // namespace cqsim
