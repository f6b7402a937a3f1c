/*
 * Builds and takes down the surroundings of one test in a fixed order. SetUp makes the folder and
 * the prefix, publishes them with the time scale, and then starts the simulator, which finds them
 * in place. TearDown first compares the simulator's counters with what the test declared, then
 * stops it, and removes the semaphores, the settings and the folder after that.
 */
#include "simFixture.h"
#include "plat/clock.h"
#include "plat/settings.h"
#include "plat/sync.h"
#include "cqsim/privateScanner.h"

#include <cstdlib>
#include <iterator>

namespace cqtest {

void SimFixture::SetUp() {
    dir_ = std::make_unique<TempDir>();
    prefix_ = uniquePrefix();
    // The device library's semaphores go with the test, also when it never unlinks them itself.
    semaphores_.assign(std::begin(cqsim::kScannerSemaphores), std::end(cqsim::kScannerSemaphores));
    // Libraries loaded by name keep settings of their own: the environment reaches them as well.
    std::string scale = std::to_string(timeScale());
    ::setenv("CQ_DEVICE_ROOT", dir_->path().c_str(), 1);
    ::setenv("CQ_SEM_PREFIX", prefix_.c_str(), 1);
    ::setenv("CQ_TIME_SCALE", scale.c_str(), 1);
    plat::setSetting("CQ_DEVICE_ROOT", dir_->path().c_str());
    plat::setSetting("CQ_SEM_PREFIX", prefix_.c_str());
    plat::setTimeScale(timeScale());
    cqsim::SimConfig config = simConfig();
    if (config.root.empty()) config.root = dir_->path();
    sim_ = std::make_unique<cqsim::Simulator>(config);
    // A failed assertion returns from SetUp and the test body is skipped, but TearDown still runs,
    // so it has to cope with a half-made fixture.
    ASSERT_EQ(sim_->start(), cqsim::StartResult::Ok) << sim_->lastError();
    std::string text = stackText();
    if (!text.empty()) {
        std::string error;
        ASSERT_TRUE(sim_->loadStackText(text, &error)) << error;
    }
}

// The counters TearDown checks are those of the new simulator; the declared warnings and refusals
// are kept across the change.
void SimFixture::restart(cqsim::SimConfig config) {
    sim_->stop();
    if (config.root.empty()) config.root = dir_->path();
    sim_ = std::make_unique<cqsim::Simulator>(config);
    ASSERT_EQ(sim_->start(), cqsim::StartResult::Ok) << sim_->lastError();
}

void SimFixture::TearDown() {
    if (sim_) {
        cqsim::Counters c = sim_->counters();
        // Kinds that were seen but not declared join with an expected count of 0. The loop over
        // them thus fails both for an undeclared warning and for a declared one that never came.
        std::map<std::string, uint64_t> kinds = expectedWarnings_;
        for (const auto& [kind, n] : c.warnings)
            kinds[kind];
        std::string warnings;
        for (const auto& r : sim_->log()) {
            if (!r.warnings.empty() || r.kind == cqsim::RecordKind::Warning)
                warnings += "  " + r.text() + "\n";
        }
        for (const auto& [kind, expected] : kinds)
            EXPECT_EQ(c.warningsOf(kind), expected) << "protocol warnings of kind " << kind << ":\n"
                                                    << warnings;
        EXPECT_EQ(c.refusals, expectedRefusals_) << "commands the device refused";
        if (!allowPending_) {
            std::string pending;
            for (const auto& p : sim_->faultsPending())
                pending += "  " + p + "\n";
            EXPECT_TRUE(pending.empty()) << "faults that never fired:\n" << pending;
        }
        sim_->stop();
        sim_.reset();
    }
    for (const auto& name : semaphores_)
        plat::NamedSemaphore::unlink(name);
    plat::setTimeScale(1);
    plat::setSetting("CQ_DEVICE_ROOT", nullptr);
    plat::setSetting("CQ_SEM_PREFIX", nullptr);
    plat::setSetting("CQ_OS_VERSION", nullptr);
    ::unsetenv("CQ_DEVICE_ROOT");
    ::unsetenv("CQ_SEM_PREFIX");
    ::unsetenv("CQ_TIME_SCALE");
    // Comes last because the simulator runs on this folder until it is stopped.
    dir_.reset();
}

} // namespace cqtest
