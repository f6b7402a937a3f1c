/*
 * Provides the steps shared by image transfers: sending requests left as flags, handing filled
 * buckets to a side's queue, and turning a failure into a trace line, an error report and, if
 * asked, a stop. Each flag is cleared once its request has been sent.
 */
#include "transferBlocks.h"
#include "callbacks.h"
#include "commandProtocol.h"
#include "linkState.h"
#include "runControl.h"
#include "scanParameters.h"
#include "scanThread.h"
#include "traceLog.h"

#include "cqrun.h"

#include <cstdarg>
#include <cstdio>

void sendPendingRequests(PendingRequests which) {
    if (which == PendingRequests::None) return;
    LinkState& ls = linkState();
    if (ls.modifyPending) {
        sendModifyDocParams("", 0);
        ls.modifyPending = 0;
    }
    if (which == PendingRequests::ModifyAndStopFast && stopFastRequest) {
        CqSendStopFastMode();
        stopFastRequest = 0;
    }
}

int receiveBlock(uint8_t* dest, uint32_t n) {
    return USB_InReceive(dest, n);
}

bool postBucket(SideRecord* slot, uint32_t code, uint8_t* data, uint32_t bytes, uint32_t linesPerPlane,
                bool wake) {
    if (!slot->bucketPool || !slot->bucketQueue) return false;
    QueueNode* node = queueTake(slot->bucketPool);
    if (!node) return false;
    auto* bucket = static_cast<ImageBucket*>(node->data);
    bucket->code = code;
    // Only the pointer is passed on, so the data must stay valid until the side has finished with
    // it.
    bucket->data = data;
    bucket->bytes = bytes;
    bucket->slot = slot;
    bucket->linesPerPlane = linesPerPlane;
    // Set, like the bucket's fields, before the node is queued, since another thread may take it
    // at once.
    slot->handedOn = 1;
    queuePut(node, slot->bucketQueue);
    if (wake) wakeSide(slot);
    return true;
}

void wakeSide(SideRecord* slot) {
    if (slot && slot->sideEvent) eventSet(slot->sideEvent);
}

int transferFailure(int errorCode, bool stop, const char* format, ...) {
    char text[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    logWrite(text);
    reportError(errorCode);
    if (stop) cqStop();
    return -1;
}
