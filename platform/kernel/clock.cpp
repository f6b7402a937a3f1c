/*
 * Scales the monotonic system clock, and shortens sleeps by the same factor. One lazily created
 * state holds the anchor; its mutex keeps a reader from seeing a half-moved anchor, while the
 * atomic scale is also read without the lock.
 */
#include "plat/clock.h"
#include "plat/settings.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <sched.h>

namespace plat {
namespace {

int64_t realNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The scaled clock is a line through an anchor: scaled = anchorMs + (real - anchorReal) * scale.
struct ClockState {
    std::mutex m;
    int64_t startReal = realNs();
    int64_t anchorReal = startReal;
    int64_t anchorScaledNs = 0;
    std::atomic<int> scale{1};
    ClockState() {
        long f = std::strtol(setting("CQ_TIME_SCALE", "1").c_str(), nullptr, 10);
        scale = f < 1 ? 1 : int(f > 100000 ? 100000 : f);
    }
};

ClockState& state() {
    static auto* s = new ClockState;
    return *s;
}

int64_t scaledNs(ClockState& s, int64_t real) {
    return s.anchorScaledNs + (real - s.anchorReal) * s.scale;
}

} // namespace

uint64_t nowMs() {
    auto& s = state();
    std::lock_guard lock(s.m);
    return uint64_t(scaledNs(s, realNs()) / 1000000);
}

uint32_t tickCount() {
    return uint32_t(nowMs());
}
uint32_t mmTime() {
    return uint32_t(nowMs());
}

int timeScale() {
    return state().scale;
}

void setTimeScale(int factor) {
    auto& s = state();
    std::lock_guard lock(s.m);
    int64_t real = realNs();
    // The elapsed stretch is settled at the old scale before the new one is stored, so the clock
    // never jumps: 10 real ms at scale 5 leave it at 50 ms.
    s.anchorScaledNs = scaledNs(s, real);
    s.anchorReal = real;
    s.scale = factor < 1 ? 1 : factor;
}

int64_t realWaitUs(int64_t ms) {
    if (ms < 0) return -1;
    int scale = timeScale();
    // Rounds up, so a positive wait never becomes 0: 1 ms at scale 3000 gives 3999 / 3000 = 1.
    return (ms * 1000 + scale - 1) / scale;
}

void sleepMs(int64_t ms) {
    int64_t us = realWaitUs(ms);
    if (us <= 0) {
        sched_yield();
        return;
    }
    timespec ts{time_t(us / 1000000), long(us % 1000000) * 1000};
    // An interrupted nanosleep leaves the remaining time in ts.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

} // namespace plat
