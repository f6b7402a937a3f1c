/*
 * Keeps the timers in a map ordered by deadline and then id, with a second map from id to deadline
 * so that cancel can build the key; the two must change together.
 */
#include "engine/scheduler.h"

namespace cqsim {

Scheduler::TimerId Scheduler::at(uint64_t when, std::function<void()> fn) {
    TimerId id = next_++;
    timers_.emplace(std::make_pair(when, id), std::move(fn));
    when_[id] = when;
    return id;
}

bool Scheduler::cancel(TimerId id) {
    auto it = when_.find(id);
    if (it == when_.end()) return false;
    timers_.erase({it->second, id});
    when_.erase(it);
    return true;
}

void Scheduler::runDue(uint64_t now) {
    while (!timers_.empty() && timers_.begin()->first.first <= now) {
        // Taken out before it runs, so the callback may set, cancel or clear timers.
        auto node = timers_.extract(timers_.begin());
        when_.erase(node.key().second);
        node.mapped()();
    }
}

std::optional<uint64_t> Scheduler::nextDeadline() const {
    if (timers_.empty()) return std::nullopt;
    return timers_.begin()->first.first;
}

void Scheduler::clear() {
    timers_.clear();
    when_.clear();
}

} // namespace cqsim
