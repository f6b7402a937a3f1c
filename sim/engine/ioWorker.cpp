/*
 * Runs queued jobs one at a time on a thread that the first submit starts; stop lets it empty the
 * queue, and a later submit starts a new thread.
 */
#include "engine/ioWorker.h"

namespace cqsim {

void IoWorker::submit(std::function<void()> job) {
    std::lock_guard lock(m_);
    jobs_.push_back(std::move(job));
    if (!thread_.joinable()) {
        stopping_ = false;
        thread_ = std::thread([this] { run(); });
    }
    cv_.notify_one();
}

void IoWorker::run() {
    std::unique_lock lock(m_);
    for (;;) {
        cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        // Released so that submit need not wait for the job, and the job itself may submit.
        lock.unlock();
        job();
        lock.lock();
    }
}

void IoWorker::stop() {
    {
        std::lock_guard lock(m_);
        stopping_ = true;
        cv_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
}

} // namespace cqsim
