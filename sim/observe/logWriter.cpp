/*
 * Passes lines from push() through a bounded queue to a writer thread. The mutex guards the queue,
 * the flags and the drop count, and is released while the batch goes to disk.
 */
#include "observe/logWriter.h"

namespace cqsim {

bool LogWriter::open(const std::string& path) {
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) return false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void LogWriter::push(std::string line) {
    std::lock_guard lock(m_);
    if (!file_) return;
    if (lines_.size() >= kMaxQueued) {
        ++dropped_;
        return;
    }
    lines_.push_back(std::move(line));
    cv_.notify_one();
}

void LogWriter::run() {
    std::unique_lock lock(m_);
    for (;;) {
        cv_.wait(lock, [this] { return stopping_ || !lines_.empty(); });
        std::deque<std::string> batch;
        batch.swap(lines_);
        // The flag is read before the batch is written. A stop that arrives during the write is
        // seen on the next round, after the lines queued meanwhile have been taken too.
        bool stop = stopping_;
        lock.unlock();
        for (const auto& l : batch) {
            std::fputs(l.c_str(), file_);
            std::fputc('\n', file_);
        }
        std::fflush(file_);
        lock.lock();
        if (stop && lines_.empty()) break;
    }
}

void LogWriter::close() {
    {
        std::lock_guard lock(m_);
        if (!file_) return;
        stopping_ = true;
        cv_.notify_one();
    }
    // The join happens without the lock, because run() must take it again to finish.
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(m_);
    if (dropped_)
        std::fprintf(file_, "(%llu lines dropped while the disk lagged)\n", (unsigned long long)dropped_);
    std::fclose(file_);
    // A null file makes a second close(), such as the destructor's, return early.
    file_ = nullptr;
}

} // namespace cqsim
