// The one clock and the one sleep of the code base, with the test time scale.
//
// With a time scale of N, sleeps and waits last 1/N of what they ask for and the clock runs N times
// as fast, so that specified durations keep their relations while tests run quickly.
#pragma once
#include <cstdint>

namespace plat {

uint64_t nowMs();     // monotonic milliseconds since the process started, scaled
uint32_t tickCount(); // 32-bit view of nowMs (wraps after 49.7 days)
uint32_t mmTime();    // multimedia-timer view, the same clock
void sleepMs(int64_t ms);

int timeScale();
void setTimeScale(int factor); // factor below 1 counts as 1
// Real microseconds that a wait of ms clock milliseconds lasts; -1 stays -1 (no limit).
int64_t realWaitUs(int64_t ms);

} // namespace plat
