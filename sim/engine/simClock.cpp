/*
 * Counts platform milliseconds from its construction and turns a deadline into a time-out for
 * poll.
 */
#include "engine/simClock.h"
#include "plat/clock.h"

#include <climits>

namespace cqsim {

SimClock::SimClock() : startMs_(plat::nowMs()) {}

uint64_t SimClock::now() const {
    return plat::nowMs() - startMs_;
}

int SimClock::pollMs(uint64_t deadline) const {
    uint64_t t = now();
    if (deadline <= t) return 0;
    int64_t us = plat::realWaitUs(int64_t(deadline - t));
    // Rounded up so that poll does not wake early and spin: 1200 us gives 2 ms.
    int64_t ms = (us + 999) / 1000;
    return ms > INT_MAX ? INT_MAX : int(ms < 1 ? 1 : ms);
}

} // namespace cqsim
