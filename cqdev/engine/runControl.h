// Ending and aborting a run.
#pragma once
#include <atomic>

#include "cqrun.h"

extern std::atomic<int> stopFastRequest;
