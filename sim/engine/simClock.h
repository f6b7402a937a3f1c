// The simulator's clock: milliseconds since it started, on the platform clock, so that the test time
// scale applies to every delay it keeps.
#pragma once
#include <cstdint>

namespace cqsim {

class SimClock {
  public:
    SimClock();
    uint64_t now() const;
    // Real milliseconds poll may sleep until the clock reaches deadline (rounded up), 0 when it has.
    int pollMs(uint64_t deadline) const;

  private:
    uint64_t startMs_;
};

} // namespace cqsim
