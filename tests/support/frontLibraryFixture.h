// A simulated scanner for tests that go through the front library: its settings file and trace, and the
// temporary files of the libraries, in the simulator's root.
#pragma once
#include "simFixture.h"

#include <cstdlib>

namespace cqtest {

class FrontLibraryFixture : public SimFixture {
  protected:
    int timeScale() override { return 2; }
    void SetUp() override {
        SimFixture::SetUp();
        if (HasFatalFailure()) return;
        ::setenv("TMPDIR", root().c_str(), 1);
        ::setenv("CQ_INI_FOLDER", root().c_str(), 1);
        dir().write("cqapi.ini", "[GENERAL]\nTRACELEVEL=3\n");
    }
    void TearDown() override {
        SimFixture::TearDown();
        ::unsetenv("CQ_INI_FOLDER");
        ::unsetenv("TMPDIR");
    }
};

} // namespace cqtest
