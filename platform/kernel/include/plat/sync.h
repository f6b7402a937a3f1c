// Mutexes, events and named semaphores. Waits take clock milliseconds, or -1 for no limit, and
// answer 1 (obtained or signalled), 0 (timed out) or -1 (failed).
#pragma once
#include <chrono>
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

// A named semaphore of count 1 shared by every process; its name carries the CQ_SEM_PREFIX setting.
// The count is a lock on an open file description of a file per name, which the kernel drops when the
// holding process ends in any way (a kill, _exit); within the process the handle keeps who holds it, so
// a wait excludes the other threads too and any thread of the process may release. A wait for another
// process asks the kernel at short intervals; a process that waits goes before a holder that takes the
// semaphore back right after its release. The processes that wait are counted in the file itself, so a
// holder learns that none waits without asking the kernel.
//
// Lingering: while a handle lingers, a release keeps the kernel's lock when no other process waits, and
// the next wait of this process takes it back without a system call; a waiting process is let in at the
// next release or wait of this process, and the lock goes when the lingering ends. A semaphore that is
// only ever taken inside another (setInner) lingers for as long as this process keeps the outer one's
// lock, and lets its own go before the outer one's goes, so that a process that gets the outer one never
// waits for the inner one on this process.
class NamedSemaphore {
  public:
    // create false: only a semaphore that exists already (null when none).
    static std::unique_ptr<NamedSemaphore> open(const std::string& name, bool create = true);
    ~NamedSemaphore();
    NamedSemaphore(const NamedSemaphore&) = delete;
    NamedSemaphore& operator=(const NamedSemaphore&) = delete;
    int wait(int64_t ms);
    // Frees what this handle holds; a semaphore it does not hold stays as it is.
    void release();
    // Counted: the releases between linger(true) and the matching linger(false) may keep the lock.
    void linger(bool on);
    // The semaphore always taken inside this one (set once, before use; it must outlive this one's use).
    void setInner(NamedSemaphore* inner);
    const std::string& name() const { return name_; }
    // The file that stands for the semaphore.
    static std::string systemName(const std::string& name);
    // Removes the semaphore from the system (tests clean up with it).
    static void unlink(const std::string& name);

  private:
    NamedSemaphore(int fd, std::string name, std::string file);
    void afterFork();
    friend struct SemaphoreRegistry;

    bool othersWait() const;
    void letGo(); // m_ held: the kernel's lock, kept while free, goes
    void mapShared();

    enum class State { Free, Taking, Held };
    int fd_;
    void* shared_ = nullptr; // the file's first bytes, mapped: the count of processes that wait
    NamedSemaphore* inner_ = nullptr;
    int lingers_ = 0;
    bool kept_ = false; // free in this process, the kernel's lock still held
    std::string name_;
    std::string file_;
    std::mutex m_;
    std::condition_variable cv_;
    State state_ = State::Free;
    std::chrono::steady_clock::time_point lastRelease_{};
};

} // namespace plat
