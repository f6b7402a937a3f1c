// A device-library test against its own simulated scanner: the simulator fixture, a private trace log,
// and the device link back in its state at load.
#pragma once
#include "simFixture.h"

#include <string>

namespace cqtest {

class LinkFixture : public SimFixture {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string traceLog() { return readFile(logPath_); }
    // Lines of the trace log containing text.
    int traceCount(const std::string& text);

  private:
    std::string logPath_;
};

} // namespace cqtest
