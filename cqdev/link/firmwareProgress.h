// The progress of a firmware download: the byte counts between which the percentage runs, and the
// application's progress callback. Both stay set after a download.
#pragma once
#include <cstdint>

#include "cqfirmware.h"

// truncate((count - low) / (high - low) × 100 + 0.5) in floating point; 100 when the limits are equal.
int progPercent(int64_t count);
int64_t progLowLimit();
// The callback, called directly on this thread; false when none is set.
bool progReport(int percent);
bool progCallbackSet();
