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
