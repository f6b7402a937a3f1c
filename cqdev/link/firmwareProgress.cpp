/*
 * Turns a byte count into a rounded percentage between two limits and passes percentages to the
 * application's callback. Limits and callback live in one shared object: a mutex guards the
 * limits, and the callback is atomic.
 */
#include "firmwareProgress.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

struct Progress {
    std::mutex m; // the two limits change together
    int64_t low = 0, high = 0;
    std::atomic<CqProgressFn> callback{nullptr};
};

Progress& progress() {
    // Never deleted, so it can still be used while static objects are destroyed at exit.
    static auto* p = new Progress;
    return *p;
}

} // namespace

int progPercent(int64_t count) {
    Progress& p = progress();
    int64_t low, high;
    {
        std::lock_guard lock(p.m);
        low = p.low;
        high = p.high;
    }
    if (high == low) return 100;
    // Limits 0 and 3072 turn 2048 into 66.67 + 0.5, cut to 67.
    double percent = double(count - low) / double(high - low) * 100.0 + 0.5;
    if (!(percent > std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (!(percent < std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return int(std::trunc(percent));
}

int64_t progLowLimit() {
    std::lock_guard lock(progress().m);
    return progress().low;
}

bool progReport(int percent) {
    // Read once, so that clearing the callback on another thread cannot make it null between test
    // and call.
    CqProgressFn fn = progress().callback;
    if (!fn) return false;
    fn(percent);
    return true;
}

bool progCallbackSet() {
    return progress().callback != nullptr;
}

CQ_EXTERN_C CQ_EXPORT void cqProgressLimits(int32_t low, int32_t high) {
    Progress& p = progress();
    std::lock_guard lock(p.m);
    p.low = low;
    p.high = high;
}

CQ_EXTERN_C CQ_EXPORT int cqOnProgress(CqProgressFn fn) {
    progress().callback = fn;
    return 1;
}
