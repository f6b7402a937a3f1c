// A simulated scanner for a tool that finds no scanner on the bus: on a private device root of its own,
// with private semaphore names, both set in the process's environment so that the libraries the tool loads
// afterwards find it and meet nothing of an earlier run.
#pragma once
#include "cqsim/simulator.h"

#include <memory>
#include <string>

namespace cqsim {

// The named semaphores the device library makes for a scanner: removed with a private scanner.
inline constexpr const char* kScannerSemaphores[] = {"KovaKesmarUsb", "KovaKesmarUsbProt", "KovaKesmarUsbRun"};

// Whether a scanner is present under the platform's device root.
bool scannerPresent();

class PrivateScanner {
  public:
    PrivateScanner() = default;
    // Stops the simulator and removes its semaphores and its folder.
    ~PrivateScanner();
    PrivateScanner(const PrivateScanner&) = delete;
    PrivateScanner& operator=(const PrivateScanner&) = delete;

    // Starts it under $TMPDIR/<tool>-XXXXXX with the stack; false with the reason in why.
    bool start(const std::string& tool, const std::string& stackText, std::string& why);
    Simulator& simulator() { return *sim_; }

  private:
    std::string folder_;
    std::unique_ptr<Simulator> sim_;
};

} // namespace cqsim
