/*
 * Hands out the one process-wide flag set, built on first call.
 */
#include "engineFlags.h"
#include "plat/undestroyed.h"

EngineFlags& engineFlags() {
    static plat::Undestroyed<EngineFlags> f;
    return *f;
}
