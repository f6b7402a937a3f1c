#include "imageTransfer.h"
#include "traceLog.h"

namespace {
int unavailable(const char* routine) {
    logPrintf("E\t%s(): image transfer not available", routine);
    return -1;
}
} // namespace

int doKovaRecOVT(SideRecord*, uint32_t) { return unavailable("doKovaRecOVT"); }
int doKovaRecCut(SideRecord*, uint32_t) { return unavailable("doKovaRecCut"); }
int doKovaRecCutLegacy(SideRecord*, uint32_t, uint32_t, int) { return unavailable("doKovaRecCutLegacy"); }
int doKovaRecLegacy(SideRecord*, uint32_t, uint32_t, int) { return unavailable("doKovaRecLegacy"); }
int dokovaRecCutCBar(SideRecord*, uint32_t) { return unavailable("dokovaRecCutCBar"); }
int doKovaRecOVTBar(SideRecord*, uint32_t) { return unavailable("doKovaRecOVTBar"); }
