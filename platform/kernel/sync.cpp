#include "plat/sync.h"
#include "plat/clock.h"
#include "plat/settings.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <algorithm>
#include <atomic>
#include <set>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace plat {

namespace {
// A register read: a thread-local copy costs a call into the loader from a shared library.
uint64_t selfId() {
    return uint64_t(pthread_self());
}
} // namespace

int Mutex::wait(int64_t ms) {
    const uint64_t self = selfId();
    std::unique_lock lock(m_);
    if (owner_ == self) {
        ++depth_;
        return 1;
    }
    auto free = [this] { return owner_ == 0; };
    if (ms < 0)
        cv_.wait(lock, free);
    else if (!cv_.wait_for(lock, std::chrono::microseconds(realWaitUs(ms)), free))
        return 0;
    owner_ = self;
    depth_ = 1;
    return 1;
}

void Mutex::release() {
    std::unique_lock lock(m_);
    if (owner_ != selfId() || depth_ == 0) return; // not the owner: nothing to release
    if (--depth_ == 0) {
        owner_ = 0;
        lock.unlock();
        cv_.notify_one();
    }
}

void Event::set() {
    {
        std::lock_guard lock(m_);
        state_ = true;
    }
    if (manual_)
        cv_.notify_all();
    else
        cv_.notify_one();
}

void Event::reset() {
    std::lock_guard lock(m_);
    state_ = false;
}

bool Event::isSet() {
    std::lock_guard lock(m_);
    return state_;
}

int Event::wait(int64_t ms) {
    std::unique_lock lock(m_);
    if (ms < 0) {
        cv_.wait(lock, [this] { return state_; });
    } else if (!cv_.wait_for(lock, std::chrono::microseconds(realWaitUs(ms)), [this] { return state_; })) {
        return 0;
    }
    if (!manual_) state_ = false;
    return 1;
}

// Every handle of the process, so that a forked child takes none of its parent's locks along.
struct SemaphoreRegistry {
    std::mutex m;
    std::set<NamedSemaphore*> all;

    static SemaphoreRegistry& get() {
        static auto* r = [] {
            auto* made = new SemaphoreRegistry;
            pthread_atfork([] { get().m.lock(); }, [] { get().m.unlock(); },
                           [] {
                               SemaphoreRegistry& g = get();
                               for (NamedSemaphore* s : g.all) s->afterFork();
                               g.m.unlock();
                           });
            return made;
        }();
        return *r;
    }
};

namespace {

const std::string& lockFolder() {
    static const std::string folder = [] {
        struct stat st {};
        if (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0) return std::string("/dev/shm");
        return std::string("/tmp");
    }();
    return folder;
}

int openLockFile(const std::string& file, bool create) {
    int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0), 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Byte 0 of the file is the semaphore (a write lock); byte 1 carries a read lock of every process that
// waits for it, so that a holder that releases and wants it back at once lets a waiter in first.
constexpr off_t kCountByte = 0, kWaitersByte = 1;
// The file's first bytes hold the number of waits that are asking the kernel, counted before their read
// lock is taken and after it is dropped: none counted means nobody waits, with no system call. A waiter
// that died while counted leaves the count up; the read locks then tell.
constexpr off_t kSharedBytes = 64;

// Locks or unlocks a byte on the handle's own open file description: 1 done, 0 held by another, -1 failed.
int lockByte(int fd, off_t byte, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    for (;;) {
        if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return 1;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EACCES ? 0 : -1;
    }
}

// Whether another open file description holds a lock on the byte that a write lock would meet.
bool heldElsewhere(int fd, off_t byte) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = byte;
    fl.l_len = 1;
    return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

} // namespace

std::string NamedSemaphore::systemName(const std::string& name) {
    std::string n = setting("CQ_SEM_PREFIX") + name;
    for (char& c : n)
        if (c == '/') c = '_';
    return lockFolder() + "/cq-" + n + ".lock";
}

NamedSemaphore::NamedSemaphore(int fd, std::string name, std::string file)
    : fd_(fd), name_(std::move(name)), file_(std::move(file)) {
    mapShared();
    SemaphoreRegistry& r = SemaphoreRegistry::get();
    std::lock_guard g(r.m);
    r.all.insert(this);
}

// Without the mapping (a file that cannot grow) every question goes to the kernel.
void NamedSemaphore::mapShared() {
    if (shared_) ::munmap(shared_, kSharedBytes);
    shared_ = nullptr;
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0) return;
    if (st.st_size < kSharedBytes && ftruncate(fd_, kSharedBytes) != 0) return;
    void* p = ::mmap(nullptr, kSharedBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (p != MAP_FAILED) shared_ = p;
}

namespace {
std::atomic_ref<uint32_t> waitCount(void* shared) {
    return std::atomic_ref<uint32_t>(*static_cast<uint32_t*>(shared));
}

void countWaiter(void* shared, bool in) {
    if (!shared) return;
    auto n = waitCount(shared);
    if (in) {
        n.fetch_add(1);
        return;
    }
    for (uint32_t v = n.load(); v > 0 && !n.compare_exchange_weak(v, v - 1);) {
    }
}
} // namespace

bool NamedSemaphore::othersWait() const {
    if (fd_ < 0) return false;
    if (shared_ && waitCount(shared_).load() == 0) return false;
    return heldElsewhere(fd_, kWaitersByte);
}

void NamedSemaphore::letGo() {
    kept_ = false;
    if (inner_) inner_->linger(false);
    lockByte(fd_, kCountByte, F_UNLCK);
    lastRelease_ = std::chrono::steady_clock::now();
}

void NamedSemaphore::linger(bool on) {
    std::lock_guard lock(m_);
    if (on)
        ++lingers_;
    else if (lingers_ > 0 && --lingers_ == 0 && kept_)
        letGo();
}

void NamedSemaphore::setInner(NamedSemaphore* inner) {
    std::lock_guard lock(m_);
    if (inner == inner_) return;
    const bool mine = state_ == State::Held || kept_;
    if (inner_ && mine) inner_->linger(false);
    inner_ = inner;
    if (inner_ && mine) inner_->linger(true);
}

std::unique_ptr<NamedSemaphore> NamedSemaphore::open(const std::string& name, bool create) {
    SemaphoreRegistry::get();
    std::string file = systemName(name);
    int fd = openLockFile(file, create);
    if (fd < 0) return nullptr;
    return std::unique_ptr<NamedSemaphore>(new NamedSemaphore(fd, name, std::move(file)));
}

NamedSemaphore::~NamedSemaphore() {
    {
        SemaphoreRegistry& r = SemaphoreRegistry::get();
        std::lock_guard g(r.m);
        r.all.erase(this);
    }
    if (shared_) ::munmap(shared_, kSharedBytes);
    if (fd_ >= 0) ::close(fd_); // drops a lock still held
}

void NamedSemaphore::afterFork() {
    // Only the forking thread lives on: nothing of the parent's state is held here.
    new (&m_) std::mutex;
    new (&cv_) std::condition_variable;
    state_ = State::Free;
    kept_ = false;
    lingers_ = 0;
    if (fd_ >= 0) ::close(fd_); // the parent's description keeps the parent's lock
    fd_ = openLockFile(file_, false);
    mapShared();
}

int NamedSemaphore::wait(int64_t ms) {
    using Clock = std::chrono::steady_clock;
    using std::chrono::microseconds;
    const bool limited = ms >= 0;
    const Clock::time_point deadline = Clock::now() + microseconds(limited ? realWaitUs(ms) : 0);
    std::unique_lock lock(m_);
    // One thread of the process at a time asks the kernel; the others wait for this handle.
    auto free = [this] { return state_ == State::Free; };
    if (!limited)
        cv_.wait(lock, free);
    else if (!cv_.wait_until(lock, deadline, free))
        return 0;
    if (kept_) {
        // This process still has the kernel's lock: taken back at once, unless another process waits.
        if (!othersWait()) {
            kept_ = false;
            state_ = State::Held;
            return 1;
        }
        letGo();
    }
    state_ = State::Taking;
    const int fd = fd_;
    const Clock::time_point released = lastRelease_;
    lock.unlock();
    auto timeLeft = [&] { return !limited || Clock::now() < deadline; };
    // Taken back right after a release while another process waits: that one goes first, as long as
    // it takes to notice (it asks at least every millisecond).
    if (fd >= 0 && Clock::now() - released < std::chrono::milliseconds(2) && othersWait()) {
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(3);
        while (Clock::now() < until && timeLeft() && heldElsewhere(fd, kWaitersByte) &&
               !heldElsewhere(fd, kCountByte))
            std::this_thread::sleep_for(microseconds(50));
    }
    int r = fd >= 0 ? lockByte(fd, kCountByte, F_WRLCK) : -1;
    if (r == 0) {
        // Another process holds it: waiting, said on the waiters' byte, and asked again at short
        // intervals until it is free or the time is up.
        countWaiter(shared_, true);
        const bool announced = lockByte(fd, kWaitersByte, F_RDLCK) == 1;
        auto pause = microseconds(50);
        while (r == 0 && timeLeft()) {
            auto step = pause;
            if (limited) step = std::min(step, std::chrono::duration_cast<microseconds>(deadline - Clock::now()));
            std::this_thread::sleep_for(step);
            if (pause < std::chrono::milliseconds(1)) pause *= 2;
            r = lockByte(fd, kCountByte, F_WRLCK);
        }
        if (announced) lockByte(fd, kWaitersByte, F_UNLCK);
        countWaiter(shared_, false);
    }
    lock.lock();
    if (r == 1 && inner_) inner_->linger(true);
    state_ = r == 1 ? State::Held : State::Free;
    if (r != 1) {
        lock.unlock();
        cv_.notify_one();
    }
    return r;
}

void NamedSemaphore::release() {
    {
        std::lock_guard lock(m_);
        // Count 1: a release of a semaphore that this process does not hold changes nothing.
        if (state_ != State::Held) return;
        state_ = State::Free;
        // Kept while lingering and nobody waits; the time of the release is taken when it goes.
        if (lingers_ > 0 && !othersWait())
            kept_ = true;
        else
            letGo();
    }
    cv_.notify_one();
}

void NamedSemaphore::unlink(const std::string& name) {
    ::unlink(systemName(name).c_str());
}

} // namespace plat
