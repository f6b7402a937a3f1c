// Deadlines on the simulator's clock: delayed answers, bus returns, busy ends, fault timers and wait
// time-outs. Timers due at the same time run in the order they were set.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>

namespace cqsim {

class Scheduler {
  public:
    using TimerId = uint64_t;
    TimerId at(uint64_t when, std::function<void()> fn);
    bool cancel(TimerId id);
    // Runs every timer due at or before now, also those that the timers themselves set for then.
    void runDue(uint64_t now);
    std::optional<uint64_t> nextDeadline() const;
    size_t size() const { return timers_.size(); }
    void clear();

  private:
    std::map<std::pair<uint64_t, TimerId>, std::function<void()>> timers_;
    std::unordered_map<TimerId, uint64_t> when_;
    TimerId next_ = 1;
};

} // namespace cqsim
