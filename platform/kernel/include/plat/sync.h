// Mutexes, events and named semaphores. Waits take clock milliseconds, or -1 for no limit, and
// answer 1 (obtained or signalled), 0 (timed out) or -1 (failed).
#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace plat {

// Recursive: the owning thread may take it again, and releases it as often.
class Mutex {
  public:
    int wait(int64_t ms = -1);
    void release();
    void lock() { wait(-1); }
    void unlock() { release(); }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    uint64_t owner_ = 0; // thread id of the owner, 0 when free
    unsigned depth_ = 0;
};

// Auto-reset unless made manual: a wait consumes the signal; several signals with no waiter count as one.
class Event {
  public:
    explicit Event(bool manual = false, bool initial = false) : manual_(manual), state_(initial) {}
    void set();
    void reset();
    int wait(int64_t ms);
    bool isSet();

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool manual_;
    bool state_;
};

// A POSIX named semaphore of count 1 shared by every process; its name carries the CQ_SEM_PREFIX setting.
class NamedSemaphore {
  public:
    static std::unique_ptr<NamedSemaphore> open(const std::string& name);
    ~NamedSemaphore();
    int wait(int64_t ms);
    void release();
    const std::string& name() const { return name_; }
    static std::string systemName(const std::string& name);
    // Removes the semaphore from the system (tests clean up with it).
    static void unlink(const std::string& name);

  private:
    NamedSemaphore(void* sem, std::string name) : sem_(sem), name_(std::move(name)) {}
    void* sem_;
    std::string name_;
};

} // namespace plat
