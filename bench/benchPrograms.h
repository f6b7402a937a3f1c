// The programs the scan benchmarks run: the simulator as a process of its own on a fresh device root,
// and cqscan against it, found beside the benchmark.
#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

// No added latency: every stage of a document is due at once.
inline constexpr const char* kNoLatency = "[Timing]\nCodeLineMs=0\nDecoMs=0\nEndorseMs=0\nImageMs=0\nPocketMs=0\n";

// cqsim serving one scanner on a temporary root until destroyed.
class SimProcess {
  public:
    // configText: its configuration INI; stackText: the feeder's stack. With a folder, the root is that
    // folder (the caller's, kept), so that simulators started one after the other serve the same bus.
    SimProcess(const std::string& configText, const std::string& stackText,
               const std::string& folder = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    bool ready() const { return ready_; }
    const std::string& root() const { return root_; }
    // The semaphore prefix of the programs run on it; their semaphores go with the simulator.
    std::string semaphorePrefix() const;
    // Its resident memory in kB (VmRSS), 0 when unknown.
    long residentKB() const;
    // A control verb's reply ("OK ..."), empty when it could not be sent.
    std::string ctl(const std::string& verb) const;

  private:
    std::string root_;
    bool ownRoot_ = true;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// Runs cqscan with the arguments against the simulator (its root and a private semaphore prefix); its
// exit status, and the seconds from its start to its end; with cpu, also its CPU seconds (user and
// system) as the kernel accounts them for the finished process.
int runCqscan(const SimProcess& sim, const std::vector<std::string>& args, double& seconds,
              double* cpu = nullptr);

} // namespace bench
