#include "engineFlags.h"

EngineFlags& engineFlags() {
    static EngineFlags f;
    return f;
}
