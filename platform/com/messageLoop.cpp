/*
 * Gives each thread a queue of functions that other threads may post to and that its owner runs.
 * The mutex guards the deque and the closed flag, and an eventfd is readable while messages wait,
 * so the owner can sleep in poll until a post. runMessageLoop alternates between asking done,
 * running one message and sleeping, while runPendingMessages makes one bounded pass. When the
 * thread ends, Holder closes the queue, and posts through pointers still held elsewhere return
 * false.
 */
#include "com/messageLoop.h"

#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace com {
namespace {

class ThreadQueue final : public MessageQueue {
  public:
    ThreadQueue() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~ThreadQueue() override {
        if (fd_ >= 0) ::close(fd_);
    }

    bool post(std::function<void()> message) override {
        std::lock_guard lock(m_);
        if (closed_) return false;
        messages_.push_back(std::move(message));
        uint64_t one = 1;
        // Each post adds 1 to the eventfd counter, and a single read in drain sets it back to 0,
        // so three posts need one read. Writing under the lock keeps the counter in step with the
        // deque.
        if (fd_ >= 0) (void)!::write(fd_, &one, sizeof one);
        return true;
    }
    int readableWhilePending() const override { return fd_; }
    size_t pending() const override {
        std::lock_guard lock(m_);
        return messages_.size();
    }

    // The next message, or an empty function when none waits.
    std::function<void()> take() {
        std::lock_guard lock(m_);
        if (messages_.empty()) return {};
        std::function<void()> f = std::move(messages_.front());
        messages_.pop_front();
        if (messages_.empty()) drain();
        return f;
    }

    // The thread has ended: what waits is dropped (outside the lock: a message's captures may post), later
    // posts are refused.
    void close() {
        // Declared before the lock, so it is destroyed after the lock is released.
        std::deque<std::function<void()>> dropped;
        std::lock_guard lock(m_);
        closed_ = true;
        dropped.swap(messages_);
        drain();
    }

  private:
    void drain() {
        uint64_t n;
        if (fd_ >= 0) (void)!::read(fd_, &n, sizeof n);
    }

    mutable std::mutex m_;
    std::deque<std::function<void()>> messages_;
    bool closed_ = false;
    int fd_;
};

struct Holder {
    std::shared_ptr<ThreadQueue> queue = std::make_shared<ThreadQueue>();
    ~Holder() { queue->close(); }
};

const std::shared_ptr<ThreadQueue>& own() {
    thread_local Holder holder;
    return holder.queue;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline (-1: none), at least 0.
int remaining(bool limited, Clock::time_point deadline) {
    if (!limited) return -1;
    // The cast cuts off fractions, so 0.6 ms left counts as 0 and ends the wait.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

bool waitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        int r = ::poll(&p, 1, timeoutMs);
        if (r > 0) return true;
        if (r == 0 || errno != EINTR) return false;
    }
}

} // namespace

std::shared_ptr<MessageQueue> currentQueue() {
    return own();
}

size_t runPendingMessages() {
    // Only what waits now: messages posted while these run wait for the next turn.
    ThreadQueue& q = *own();
    size_t n = q.pending(), ran = 0;
    for (; ran < n; ++ran) {
        std::function<void()> f = q.take();
        // A message may itself run a loop and take messages counted in n, so the queue can be
        // empty early.
        if (!f) break;
        f();
    }
    return ran;
}

bool waitForMessage(int timeoutMs) {
    ThreadQueue& q = *own();
    if (q.pending()) return true;
    return waitReadable(q.readableWhilePending(), timeoutMs) && q.pending();
}

bool runMessageLoop(const std::function<bool()>& done, int timeoutMs) {
    std::shared_ptr<ThreadQueue> hold = own();
    ThreadQueue& q = *hold;
    bool limited = timeoutMs >= 0;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
    for (;;) {
        if (done && done()) return true;
        // The deadline is looked at only when no message waits, so a timeout of 0 still runs what
        // is queued.
        if (std::function<void()> f = q.take()) {
            f();
            continue;
        }
        int left = remaining(limited, deadline);
        if (left == 0) return done && done();
        waitReadable(q.readableWhilePending(), left);
    }
}

} // namespace com
