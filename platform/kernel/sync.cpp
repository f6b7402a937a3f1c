#include "plat/sync.h"
#include "plat/clock.h"
#include "plat/settings.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>

namespace plat {

namespace {
uint64_t selfId() {
    static thread_local const uint64_t id = uint64_t(pthread_self());
    return id;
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

std::string NamedSemaphore::systemName(const std::string& name) {
    std::string n = "/" + setting("CQ_SEM_PREFIX") + name;
    for (size_t i = 1; i < n.size(); ++i)
        if (n[i] == '/') n[i] = '_';
    return n;
}

std::unique_ptr<NamedSemaphore> NamedSemaphore::open(const std::string& name) {
    sem_t* s = sem_open(systemName(name).c_str(), O_CREAT, 0600, 1);
    if (s == SEM_FAILED) return nullptr;
    return std::unique_ptr<NamedSemaphore>(new NamedSemaphore(s, name));
}

NamedSemaphore::~NamedSemaphore() {
    sem_close(static_cast<sem_t*>(sem_));
}

int NamedSemaphore::wait(int64_t ms) {
    auto* s = static_cast<sem_t*>(sem_);
    if (ms < 0) {
        while (sem_wait(s) != 0)
            if (errno != EINTR) return -1;
        return 1;
    }
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    int64_t ns = ts.tv_nsec + realWaitUs(ms) * 1000;
    ts.tv_sec += time_t(ns / 1000000000);
    ts.tv_nsec = long(ns % 1000000000);
    while (sem_clockwait(s, CLOCK_MONOTONIC, &ts) != 0) {
        if (errno == ETIMEDOUT) return 0;
        if (errno != EINTR) return -1;
    }
    return 1;
}

void NamedSemaphore::release() {
    // Count 1: a release of a semaphore that is not taken changes nothing.
    auto* s = static_cast<sem_t*>(sem_);
    int value = 0;
    if (sem_getvalue(s, &value) == 0 && value >= 1) return;
    sem_post(s);
}

void NamedSemaphore::unlink(const std::string& name) {
    sem_unlink(systemName(name).c_str());
}

} // namespace plat
