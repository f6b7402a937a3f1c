// Writes log lines to a file on a thread of its own, so that the engine never waits for the disk.
// Lines beyond a bound while the disk lags are dropped and counted in a last line.
#pragma once
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace cqsim {

class LogWriter {
  public:
    // False when the file cannot be opened.
    bool open(const std::string& path);
    void push(std::string line);
    // Writes what is queued and ends the thread.
    void close();
    ~LogWriter() { close(); }

  private:
    void run();
    std::FILE* file_ = nullptr;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::string> lines_;
    bool stopping_ = false;
    uint64_t dropped_ = 0;
    std::thread thread_;
    static constexpr size_t kMaxQueued = 100000;
};

} // namespace cqsim
