/*
 * Checks that a time scale shortens sleeps and event waits in real time while the program's clock
 * still counts them in full. The scale is shared state set through a free function, so the fixture
 * puts it back to 1 after each test. The 32-bit tick views and the conversion to real microseconds
 * are checked against the same scale.
 */
#include "plat/clock.h"
#include "plat/sync.h"

#include <chrono>
#include <gtest/gtest.h>

namespace {

using Real = std::chrono::steady_clock;

class TimeScale : public ::testing::Test {
  protected:
    void TearDown() override { plat::setTimeScale(1); }
};

TEST_F(TimeScale, SleepsAndWaitsShortenAndTheClockSpeedsUp) {
    plat::setTimeScale(100);
    EXPECT_EQ(plat::timeScale(), 100);
    auto r0 = Real::now();
    uint64_t c0 = plat::nowMs();
    plat::sleepMs(2000); // 20 ms of real time
    plat::Event e;
    EXPECT_EQ(e.wait(1000), 0); // 10 ms more
    uint64_t clock = plat::nowMs() - c0;
    auto real = std::chrono::duration_cast<std::chrono::milliseconds>(Real::now() - r0).count();
    EXPECT_GE(clock, 3000u) << "the clock saw at least what was slept";
    // Unscaled, the 2000 and 1000 ms would take 3000 ms, so 2500 proves the shortening and leaves
    // a slow machine ample slack.
    EXPECT_LT(real, 2500) << "far less real time than the clock shows";
}

TEST_F(TimeScale, ChangingTheScaleKeepsTheClockMonotonic) {
    uint64_t last = plat::nowMs();
    for (int scale : {1, 50, 1, 1000, 3}) {
        plat::setTimeScale(scale);
        uint64_t now = plat::nowMs();
        EXPECT_GE(now, last);
        last = now;
    }
    // A scale of 0 is taken as 1.
    plat::setTimeScale(0);
    EXPECT_EQ(plat::timeScale(), 1);
}

TEST_F(TimeScale, TickViewsFollowTheClock) {
    uint64_t now = plat::nowMs();
    uint32_t tick = plat::tickCount();
    // Unsigned subtraction stays right when the 32-bit tick wraps.
    EXPECT_LE(uint32_t(tick - uint32_t(now)), 50u);
    EXPECT_LE(uint32_t(plat::mmTime() - tick), 50u);
}

TEST_F(TimeScale, RealWaitConversion) {
    plat::setTimeScale(1);
    EXPECT_EQ(plat::realWaitUs(-1), -1);
    EXPECT_EQ(plat::realWaitUs(5), 5000);
    plat::setTimeScale(1000);
    EXPECT_EQ(plat::realWaitUs(5000), 5000);
    EXPECT_EQ(plat::realWaitUs(1), 1) << "a short wait never becomes no wait";
    EXPECT_EQ(plat::realWaitUs(0), 0);
}

} // namespace
