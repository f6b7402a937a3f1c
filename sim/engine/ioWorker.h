// A thread for the file work the engine must not do itself (reading a stack for the control socket,
// writing a flash dump). Jobs run in order; stop() waits for the queued ones.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace cqsim {

class IoWorker {
  public:
    ~IoWorker() { stop(); }
    void submit(std::function<void()> job);
    void stop();

  private:
    void run();
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace cqsim
