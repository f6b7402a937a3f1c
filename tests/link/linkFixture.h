// A device-library test against its own simulated scanner: the simulator fixture, a private trace log,
// and the device link back in its state at load.
#pragma once
#include "simFixture.h"

#include <string>

namespace cqtest {

class LinkFixture : public SimFixture {
  protected:
    // Real exchanges wait their time-outs on the scaled clock: a light scale keeps a loaded machine
    // from turning a normal wait into a time-out.
    int timeScale() override { return 2; }
    void SetUp() override;
    void TearDown() override;
    std::string traceLog() { return readFile(logPath_); }
    // Lines of the trace log containing text.
    int traceCount(const std::string& text);

  private:
    std::string logPath_;
};

} // namespace cqtest
