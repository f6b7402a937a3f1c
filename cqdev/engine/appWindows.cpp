/*
 * Holds the window pointers and the error-handler value that callers hand in and gives the
 * pointers back unchanged. Each sits in its own atomic, so threads can set and read them without a
 * lock.
 */
#include "cqcallbacks.h"

#include <atomic>

namespace {

std::atomic<void*> onlineWindows[9];
std::atomic<void*> appWindow{nullptr};
std::atomic<intptr_t> errorHandler{0};

} // namespace

void* getOnlineWindow() {
    return onlineWindows[0];
}

CQ_EXTERN_C CQ_EXPORT int cqSetOnlineWin(int index, void* window) {
    // Nine entries, so 0 to 8 pass and 9 is refused with -1.
    if (index < 0 || index > 8) return -1;
    onlineWindows[index] = window;
    return 1;
}

CQ_EXTERN_C CQ_EXPORT void* cqGetOnlineWin(int index) {
    if (index < 0 || index > 8) return nullptr;
    return onlineWindows[index];
}

CQ_EXTERN_C CQ_EXPORT int cqOnlineWindow(void* window) {
    onlineWindows[0] = window;
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int cqsOnlineWindow(void* window) {
    return cqOnlineWindow(window);
}

CQ_EXTERN_C CQ_EXPORT void* publishAppWin(void* window) {
    appWindow = window;
    return window;
}

CQ_EXTERN_C CQ_EXPORT void* getAppWin(void) {
    return appWindow;
}

CQ_EXTERN_C CQ_EXPORT intptr_t setErrorHandler(intptr_t value) {
    errorHandler = value;
    return value;
}
