// Threads with a start routine, an argument and a priority.
#pragma once
#include <cstdint>
#include <memory>

namespace plat {

enum class Priority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };

using ThreadRoutine = unsigned (*)(void* arg);

class Thread {
  public:
    // Starts routine(arg). A priority that Linux refuses falls back quietly to the normal one.
    static std::unique_ptr<Thread> start(ThreadRoutine routine, void* arg,
                                         Priority priority = Priority::Normal);
    ~Thread(); // detaches a thread that is still running
    // Waits up to ms clock milliseconds (-1: no limit) for the routine to return; 1 ended, 0 still running.
    int join(int64_t ms);
    bool running();
    unsigned exitCode();
    uint64_t id() const { return id_; }
    // Whether the requested priority was granted.
    bool priorityGranted() const { return granted_; }

    struct State;

  private:
    explicit Thread(std::shared_ptr<State> s) : s_(std::move(s)) {}
    std::shared_ptr<State> s_;
    uint64_t id_ = 0;
    bool granted_ = false;
    bool joined_ = false;
};

uint64_t currentThreadId();

} // namespace plat
