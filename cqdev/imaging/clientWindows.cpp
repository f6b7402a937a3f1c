/*
 * Hands up to three image windows of the current document to the application's callback, in index
 * order. Image mode 1 reads none and makes a single call without an image. Disabled or unreadable
 * windows are passed over, while a refused request ends the run with an empty call.
 */
#include "clientWindows.h"
#include "allocator.h"
#include "callbacks.h"
#include "imageWindows.h"
#include "traceLog.h"
#include "windowTransfer.h"

#include "cqheap.h"
#include "cqsettings.h"
#include "cqutil.h"

namespace {

void deliver(int document, int index, int width, int height, void* image) {
    if (CqWindowImageFn fn = callbacks().windowImage) fn(document, index, width, height, image);
}

} // namespace

int deliverClientWindows(int lengthMM, int& parameter) {
    const int document = RSet.DocCounter;
    if (RSet.ImageMode == 1) {
        deliver(document, 0, 0, 0, nullptr);
        return 1;
    }
    const int width = mmtopix(lengthMM, 200);
    for (int index = 0; index < 3; ++index) {
        // One snapshot serves the request and the read, whatever the application sets meanwhile.
        ImageWindow w;
        if (!imageWindowSnapshot(index, w) || w.enable != 1) continue;
        if (!windowReadable(w, width)) {
            logPrintf("E\tdeliverClientWindows(): window %d of %d x %u is not read", index, width,
                      w.HEIGHTROW);
            continue;
        }
        const uint32_t address = 2u * uint32_t(RSet.InHeightFrontRed);
        uint8_t* image = nullptr;
        const int read = fetchWindowImage(index, w, address, width, parameter, &image);
        if (read == 0) {
            deliver(document, 0, 0, 0, nullptr);
            return 0;
        }
        if (read < 0) continue;
        deliver(document, index, width, int(w.HEIGHTROW), image);
        // The buffer is released as soon as the callback returns, so the application must copy
        // whatever it wants to keep.
        freeCounted(image);
        // Being a reference, this value also reaches the caller.
        parameter = 3;
    }
    return 1;
}
