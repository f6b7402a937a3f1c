// A test with its own simulated scanner: a fresh temporary device root, a semaphore prefix no other test
// uses, the test time scale, and an in-process simulator started on that root. The three settings are
// made both in-process (plat::setSetting, plat::setTimeScale) and in the environment, because a library
// loaded by name (the setup library, later the device library) carries its own copy of the settings.
//
//   class StatusTest : public cqtest::SimFixture {
//       std::string stackText() override { return "[Doc1]\nCodeLine=12345\n"; }
//   };
//   TEST_F(StatusTest, ...) {
//       cqtest::UsbHost host(interfacePath());
//       ...
//       expectWarnings("band");   // what the test leaves behind on purpose
//   }
//
// The teardown fails the test for protocol warnings, device refusals and armed faults that never fired,
// unless the test declared them.
#pragma once
#include "cqsim/simulator.h"
#include "tempDir.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cqtest {

class SimFixture : public ::testing::Test {
  protected:
    // Overridable set-up: the simulator's configuration (its root is filled in), the stack it starts with,
    // and the time scale of the test.
    virtual cqsim::SimConfig simConfig() { return {}; }
    virtual std::string stackText() { return {}; }
    virtual int timeScale() { return 10; }

    void SetUp() override;
    void TearDown() override;

    cqsim::Simulator& sim() { return *sim_; }
    const std::string& root() const { return dir_->path(); }
    const TempDir& dir() const { return *dir_; }
    std::string interfacePath() { return sim_->interfacePath(); }
    const std::string& semaphorePrefix() const { return prefix_; }

    void expectWarnings(const std::string& kind, uint64_t n = 1) { expectedWarnings_[kind] += n; }
    void expectRefusals(uint64_t n) { expectedRefusals_ += n; }
    void allowPendingFaults() { allowPending_ = true; }
    // A named semaphore (without the prefix) the test's code creates, removed at teardown.
    void unlinkAtTeardown(const std::string& semaphoreName) { semaphores_.push_back(semaphoreName); }
    // Stops the simulator and starts a new one on the same root with another configuration.
    void restart(cqsim::SimConfig config);

  private:
    std::unique_ptr<TempDir> dir_;
    std::string prefix_;
    std::unique_ptr<cqsim::Simulator> sim_;
    std::map<std::string, uint64_t> expectedWarnings_;
    uint64_t expectedRefusals_ = 0;
    bool allowPending_ = false;
    std::vector<std::string> semaphores_;
};

} // namespace cqtest
