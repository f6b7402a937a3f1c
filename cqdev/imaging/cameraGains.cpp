#include "cameraGains.h"

#include <atomic>

namespace {
std::atomic<bool> loaded{false};
}

bool gainsLoaded() { return loaded; }
void setGainsLoaded(bool value) { loaded = value; }
int cqDownLoadKFactor() { return -1; }
void recalcKFactor(const uint8_t*, int, int, int) {}
