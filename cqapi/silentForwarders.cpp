// Forwarders that write no trace line.
#include "forward.h"
#include "frontExports.h"

using namespace cqapi;
using E = cqapi::EntryId;

// Passes each call straight to forwardSilently under its own EntryId and returns the result.
// Unlike forward, that template is given no first result value and no labelled list, so a new
// parameter has to be added only to the signature and the call.
CQ_EXTERN_C CQ_EXPORT int SendIDCode(const char* text) {
    return forwardSilently<E::SendIDCode>(text);
}
CQ_EXTERN_C CQ_EXPORT int cqIsWindow(void* window) {
    return forwardSilently<E::cqIsWindow>(window);
}
// Both fn and the result are untyped pointers, so the compiler cannot check the signature of what
// the caller supplies.
CQ_EXTERN_C CQ_EXPORT void* cqOnDisplayedFileChanged(void* fn) {
    return forwardSilently<E::cqOnDisplayedFileChanged>(fn);
}
CQ_EXTERN_C CQ_EXPORT int cqMinImageWidth(int mm) {
    return forwardSilently<E::cqMinImageWidth>(mm);
}
CQ_EXTERN_C CQ_EXPORT int cqOnlineDisplay(int mode) {
    return forwardSilently<E::cqOnlineDisplay>(mode);
}
CQ_EXTERN_C CQ_EXPORT int cqPocketCount(int pocket) {
    return forwardSilently<E::cqPocketCount>(pocket);
}
CQ_EXTERN_C CQ_EXPORT int cqsCutThreshold(int threshold) {
    return forwardSilently<E::cqsCutThreshold>(threshold);
}
CQ_EXTERN_C CQ_EXPORT void* cqOnLButtonDown(void* fn) {
    return forwardSilently<E::cqOnLButtonDown>(fn);
}
CQ_EXTERN_C CQ_EXPORT void* cqOnRButtonDown(void* fn) {
    return forwardSilently<E::cqOnRButtonDown>(fn);
}
CQ_EXTERN_C CQ_EXPORT void* cqGetActiveWindow(void) {
    return forwardSilently<E::cqGetActiveWindow>();
}
// The pointer is returned as received, with no copy made here.
CQ_EXTERN_C CQ_EXPORT const char* cqGetDisplayedImage(void) {
    return forwardSilently<E::cqGetDisplayedImage>();
}
