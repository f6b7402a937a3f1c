/*
 * Starts threads with a priority and lets their owner wait for the end and read the exit code. The
 * Thread object and the running thread share one State, which lives until both have let go, so a
 * Thread may be destroyed while its routine still runs. Two events order the access: started
 * covers the id and the priority result, done covers the exit code.
 */
#include "plat/thread.h"
#include "plat/sync.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat {

struct Thread::State {
    ThreadRoutine routine;
    void* arg;
    Priority priority;
    Event done{true};
    unsigned exitCode = 0;
    pthread_t handle{};
    Event started{true};
    bool granted = false;
    uint64_t tid = 0;
};

namespace {

// Real-time scheduling for the two top levels, nice levels below normal; refusals are quiet.
bool applyPriority(Priority p) {
    switch (p) {
    case Priority::Normal:
        return true;
    case Priority::TimeCritical:
    case Priority::Highest: {
        sched_param sp{};
        sp.sched_priority = p == Priority::TimeCritical ? 2 : 1;
        return pthread_setschedparam(pthread_self(), SCHED_RR, &sp) == 0;
    }
    case Priority::AboveNormal:
        // On Linux a thread id here changes the nice level of that thread alone.
        return setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), -2) == 0;
    case Priority::BelowNormal:
        return setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 5) == 0;
    case Priority::Lowest:
    case Priority::Idle:
        return setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 19) == 0;
    }
    return false;
}

void* trampoline(void* p) {
    auto state = *static_cast<std::shared_ptr<Thread::State>*>(p);
    delete static_cast<std::shared_ptr<Thread::State>*>(p);
    state->tid = currentThreadId();
    state->granted = applyPriority(state->priority);
    state->started.set();
    // Stored before done is set, because exitCode() reads it only after seeing done.
    state->exitCode = state->routine(state->arg);
    state->done.set();
    return nullptr;
}

} // namespace

std::unique_ptr<Thread> Thread::start(ThreadRoutine routine, void* arg, Priority priority) {
    if (!routine) return nullptr;
    auto s = std::make_shared<State>();
    s->routine = routine;
    s->arg = arg;
    s->priority = priority;
    // pthread_create passes one raw pointer, so a heap copy of the shared pointer carries the
    // ownership; trampoline deletes it, or the failure branch does.
    auto* carried = new std::shared_ptr<State>(s);
    if (pthread_create(&s->handle, nullptr, trampoline, carried) != 0) {
        delete carried;
        return nullptr;
    }
    // Until this returns, tid and granted may not have been written.
    s->started.wait(-1);
    std::unique_ptr<Thread> t(new Thread(s));
    t->id_ = s->tid;
    t->granted_ = s->granted;
    return t;
}

Thread::~Thread() {
    if (!joined_) pthread_detach(s_->handle);
}

int Thread::join(int64_t ms) {
    if (joined_) return 1;
    // pthread_join takes no time limit, so the limited wait is on done; the join then has only the
    // trampoline's return left to wait for.
    if (s_->done.wait(ms) != 1) return 0;
    pthread_join(s_->handle, nullptr);
    joined_ = true;
    return 1;
}

bool Thread::running() {
    return !s_->done.isSet();
}

unsigned Thread::exitCode() {
    // 0 also stands for a thread still running; running() tells the two apart.
    return s_->done.isSet() ? s_->exitCode : 0;
}

uint64_t currentThreadId() {
    return uint64_t(syscall(SYS_gettid));
}

} // namespace plat
