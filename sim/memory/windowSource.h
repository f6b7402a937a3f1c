// A window the device cuts from the presented document's front for the code-line reading: line j is the
// document's line STARTCOLUMN + j from its leading edge at 200 dpi, and its HEIGHTROW pixels are the rows
// from BOTTOMROW above the document's bottom edge at 200 dpi, upwards. Brightness, not inverted; as many
// lines as the host reads.
#pragma once
#include "memory/bulkSource.h"
#include "memory/sideImage.h"

namespace cqsim {

class WindowSource : public BulkSource {
  public:
    WindowSource(SideImagePtr front, int channel, uint32_t bottomRow, uint32_t heightRow,
                 uint32_t startColumn, double linesPerInch = 200);
    uint64_t size() const override { return kUnbounded; }
    void read(uint64_t offset, uint8_t* out, size_t n) const override;
    std::string name() const override;

  private:
    SideSampler sampler_;
    uint32_t bottom_, height_, start_;
    uint8_t track_;
};

} // namespace cqsim
