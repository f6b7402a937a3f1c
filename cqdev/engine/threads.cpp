#include "threads.h"

#include <memory>
#include <mutex>
#include <vector>

#include "plat/clock.h"

namespace {

struct Held {
    std::unique_ptr<plat::Thread> thread;
    bool handleGiven = true; // the starter keeps the handle: only threadsJoinAll lets it go
};

struct Registry {
    std::mutex m;
    std::vector<Held> threads;
};

Registry& registry() {
    static auto* r = new Registry;
    return *r;
}

} // namespace

EngineThread* threadStart(plat::ThreadRoutine routine, void* arg, plat::Priority priority) {
    auto t = plat::Thread::start(routine, arg, priority);
    if (!t) return nullptr;
    Registry& r = registry();
    std::lock_guard lock(r.m);
    r.threads.push_back({std::move(t), true});
    return r.threads.back().thread.get();
}

bool threadStartUnheld(plat::ThreadRoutine routine, void* arg) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    // The ended threads of earlier calls are joined here, so a caller that starts one per request does
    // not pile them up until the unload.
    std::erase_if(r.threads, [](Held& h) { return !h.handleGiven && h.thread->join(0) == 1; });
    auto t = plat::Thread::start(routine, arg, plat::Priority::Normal);
    if (!t) return false;
    r.threads.push_back({std::move(t), false});
    return true;
}

int threadsHeld() {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    return int(r.threads.size());
}

bool threadsJoinAll(int64_t ms) {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    uint64_t deadline = plat::nowMs() + uint64_t(ms < 0 ? 0 : ms);
    bool all = true;
    for (auto& h : r.threads) {
        int64_t left = ms < 0 ? -1 : int64_t(deadline > plat::nowMs() ? deadline - plat::nowMs() : 0);
        if (h.thread->join(left) != 1) all = false;
    }
    if (all) r.threads.clear(); // nobody holds a handle once every thread has ended
    return all;
}

int threadsRunning() {
    Registry& r = registry();
    std::lock_guard lock(r.m);
    int n = 0;
    for (auto& h : r.threads)
        n += h.thread->running();
    return n;
}

EngineEvent* eventCreate() {
    return new (std::nothrow) plat::Event(false, false);
}

void handleClose(EngineEvent* event) {
    delete event;
}

int eventWaitReset(EngineEvent* event, int64_t ms) {
    return event ? event->wait(ms) : -1;
}

int eventWait(EngineEvent* event, int64_t ms) {
    return event ? event->wait(ms) : -1;
}

void eventSet(EngineEvent* event) {
    if (event) event->set();
}
