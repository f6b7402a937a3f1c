// cqscan run against a fresh simulated scanner.
#pragma once
#include "frontLibraryFixture.h"
#include "processes.h"

#include <string>
#include <vector>

namespace cqtest {

class CqscanFixture : public FrontLibraryFixture {
  protected:
    // Runs cqscan with the arguments: its exit status; what it printed is in output.
    int scan(std::vector<std::string> args) {
        args.insert(args.begin(), programPath("cqscan"));
        return runProgram(args, output, 120000);
    }
    std::string output;
};

} // namespace cqtest
