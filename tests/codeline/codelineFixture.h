// A code-line test with its own trace log in a fresh folder, which is also the log folder the debug
// dumps go to, and the engine settings the readers use back at their defaults.
#pragma once
#include "tempDir.h"

#include <gtest/gtest.h>
#include <string>

namespace cqtest {

class CodelineFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    std::string traceLog() const;
    int traceCount(const std::string& text) const;
    const TempDir& dir() const { return dir_; }

  private:
    TempDir dir_;
};

} // namespace cqtest

#include "simFixture.h"

namespace cqtest {

// A code-line test against its own simulated scanner, with the device link back in its state at load and
// a private trace log in the simulator's root, which is also the log folder.
class CodelineSimFixture : public SimFixture {
  protected:
    int timeScale() override { return 2; }
    void SetUp() override;
    void TearDown() override;
    std::string traceLog() const;
    int traceCount(const std::string& text) const;
    // Commands of an opcode the simulator received since the test began.
    int commandsOf(int opcode);
};

} // namespace cqtest
