/*
 * Combines a processor check made once with a switch read at each call, so allowWideVectors
 * affects later calls.
 */
#include "vectorUnits.h"

#include <atomic>

namespace {
std::atomic<bool> allowed{true};
}

bool wideVectorsUsable() {
#if defined(__x86_64__)
    static const bool present = __builtin_cpu_supports("avx2");
    return present && allowed;
#else
    return false;
#endif
}

void allowWideVectors(bool allow) {
    allowed = allow;
}
