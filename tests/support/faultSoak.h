// A long run of batches through the front library against the simulator as a program of its own, each
// batch with one fault drawn from a seed: a jam, a double feed, a dropped status, a refused set-address,
// a failed or short image block, a bad acknowledge, the scanner leaving the bus and coming back, a
// stalled track or a code line that never comes. Every cheque fed must reach the application once, with
// its code line and both images, or be named by an error of the run it was fed in.
//
// Shared by the benchmark (bench/faultSoak.cpp) and the end-to-end test that runs a short one.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace cqtest {

struct SoakOptions {
    int documents = 10000;
    int faultEvery = 100; // cheques per batch, about; one fault in each
    uint32_t seed = 1;
    int timeScale = 10; // the simulator and the libraries run this much faster than real time
    std::vector<std::string> faultKinds; // the kinds drawn from (faultKindNames()); empty: all of them
    std::function<void(const std::string&)> progress; // one line per batch, when set
};

struct SoakReport {
    uint64_t fed = 0;       // cheques the scanner took from its feeder
    uint64_t delivered = 0; // done, with their code line and both images
    uint64_t reported = 0;  // fed in a run that an error ended, and not delivered
    uint64_t lost = 0;      // neither: must stay 0
    uint64_t twice = 0;     // delivered more than once: must stay 0
    uint64_t runs = 0, batches = 0, faultedRuns = 0;
    std::map<std::string, int> faults; // drawn, by kind
    std::map<int, int> errors;         // error callbacks, by code
    uint64_t resets = 0;               // resets the scanner saw
    double seconds = 0;
    long rssKbAt1000 = 0, rssKbEnd = 0; // the soak process's resident memory
    std::vector<std::string> problems;  // each cheque lost or delivered twice, each image not its own,
                                        // and what stopped the soak early
    bool clean() const { return lost == 0 && twice == 0 && problems.empty() && fed > 0; }
    std::string text() const; // one "name value" line each
};

SoakReport runFaultSoak(const SoakOptions& options);
// The kinds of fault a batch may carry.
std::vector<std::string> faultKindNames();

} // namespace cqtest
