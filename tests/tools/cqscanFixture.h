// cqscan run against a fresh simulated scanner, with the front library's settings and trace in the
// simulator's root.
#pragma once
#include "processes.h"
#include "simFixture.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace cqtest {

class CqscanFixture : public SimFixture {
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
    // Runs cqscan with the arguments: its exit status; what it printed is in output.
    int scan(std::vector<std::string> args) {
        args.insert(args.begin(), programPath("cqscan"));
        return runProgram(args, output, 120000);
    }
    std::string output;
};

} // namespace cqtest
