/*
 * Hands a code line to the application and then delays the return to the library until enough name
 * format calls have been counted or the time is up. The counter is the only link between the
 * waiting thread and the code that reports those calls through countNameFormatCall. It is cleared
 * at the start of each code line, so each hold counts afresh.
 */
#include "codeLineWrapper.h"
#include "keptRegistrations.h"

#include "plat/clock.h"

#include <atomic>

namespace cqapi {
namespace {

constexpr int kNameFormatCalls = 2;
constexpr uint64_t kHoldMs = 1000;
// The wait notices the second call only at the next poll, so the return can lag behind it by about
// this long.
constexpr int64_t kPollMs = 100;

// Atomic because the calls may be counted on another thread while the wrapper's thread is polling.
std::atomic<int> nameFormatCount{0};

} // namespace

void countNameFormatCall() {
    nameFormatCount.fetch_add(1);
}

void resetNameFormatCount() {
    nameFormatCount = 0;
}

void codeLineWrapper(char* codeLine) {
    // Cleared before the application is called, not after: name format calls made inside its
    // callback then count towards the two, while those left from an earlier code line do not.
    nameFormatCount = 0;
    // With no callback kept the call is skipped, but the wait below still runs.
    if (CqCodeLineFn application = keptCodeLineCallback()) application(codeLine);
    // The clock starts once the application's callback has returned, so time spent in the callback
    // does not shorten the hold.
    uint64_t start = plat::nowMs();
    while (nameFormatCount.load() < kNameFormatCalls) {
        // Checked before each sleep, so the hold can overrun by about one poll. Started at 5000
        // with only one call counted, it ends at the first check at or after 6000. Running out of
        // time is not reported; the wrapper simply returns.
        if (plat::nowMs() - start >= kHoldMs) break;
        plat::sleepMs(kPollMs);
    }
}

} // namespace cqapi
