#include "runControl.h"
#include "commandProtocol.h"
#include "engineFlags.h"
#include "linkState.h"

std::atomic<int> stopFastRequest{0};

CQ_EXTERN_C CQ_EXPORT int cqStop(void) {
    stopFastRequest = 1;
    if (!(scanSet().Operation & 0x80)) engineFlags().runFlag = 0;
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int cqReset(int) {
    EngineFlags& f = engineFlags();
    f.stopRequest = 1;
    f.runFlag = 0;
    uint8_t none[4] = {};
    return USB_In(kOpReset, 0, none, 0) < 1 ? -9 : 1;
}
