/*
 * Holds a named semaphore from a process's first start until nothing of its runs is left.
 * Overlapping starts share it by a count, and a successful start passes its share to the pending
 * flag, which the scan thread turns into active. Each start's end and each run's end try the
 * release, which goes through once no start, pending run or active run remains.
 */
#include "runClaim.h"
#include "traceLog.h"

#include "plat/sync.h"

#include <memory>
#include <mutex>

namespace {

struct RunClaim {
    std::mutex m;
    std::unique_ptr<plat::NamedSemaphore> semaphore;
    bool held = false;
    int starting = 0;     // starts under way past the claim
    bool pending = false; // a start succeeded and the scan thread has not begun its run yet
    bool active = false;  // the scan thread runs a batch

    void releaseWhenIdle() {
        if (!held || starting || pending || active) return;
        semaphore->release();
        held = false;
    }
};

RunClaim& claim() {
    static auto* c = new RunClaim;
    return *c;
}

} // namespace

bool runClaimTake() {
    RunClaim& c = claim();
    std::lock_guard lock(c.m);
    if (!c.held) {
        if (!c.semaphore) c.semaphore = plat::NamedSemaphore::open("KovaKesmarUsbRun");
        if (!c.semaphore) {
            logPrintf("E\tcqStart(): no run claim semaphore");
            return false;
        }
        // A wait of zero refuses the start at once instead of queueing behind the other process;
        // held stays false, so a later start tries again.
        if (c.semaphore->wait(0) != 1) return false;
        c.held = true;
    }
    ++c.starting;
    return true;
}

void runClaimStartEnded(bool started) {
    RunClaim& c = claim();
    std::lock_guard lock(c.m);
    if (c.starting > 0) --c.starting;
    if (started) c.pending = true;
    c.releaseWhenIdle();
}

void runClaimRunBegins() {
    RunClaim& c = claim();
    std::lock_guard lock(c.m);
    c.pending = false;
    c.active = true;
}

void runClaimClose() {
    RunClaim& c = claim();
    std::lock_guard lock(c.m);
    c.semaphore.reset();
    c.held = false;
    c.starting = 0;
    c.pending = c.active = false;
}

void runClaimRunEnded() {
    RunClaim& c = claim();
    std::lock_guard lock(c.m);
    c.active = false;
    c.releaseWhenIdle();
}
