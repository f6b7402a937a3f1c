// Callback registrations: only the entry line is traced. Unbound, a registration answers 1 for a
// callback and 0 for none (the callback itself does not fit the integer result).
#include "codeLineWrapper.h"
#include "forward.h"
#include "frontExports.h"
#include "keptRegistrations.h"

using namespace cqapi;
using E = cqapi::EntryId;

namespace {

// Shared path of the registrations here: trace the entry line, bind the entry, then call it with
// args. fn is what the application passed and serves only the unbound answer; args is what the
// library receives. They are separate because args may start with a camera number or, for
// cqOnCodeLine, hold the wrapper instead of fn.
template <EntryId Id, class F, class... A> int registration(F fn, A... args) {
    traceLine(kTraceCalls, Entry<Id>::entryLine);
    EntryCall call(Id);
    // With no entry bound the answer comes from fn alone: a callback gives 1, null gives 0, and
    // args go nowhere.
    if (!call) return fn ? 1 : 0;
    // The entry is cast to the signature listed for this Id, so the args a forwarder passes must
    // match that record in number and order.
    return call.template as<typename Entry<Id>::Fn>()(args...);
}

// Stores the callback under its KeptCallback slot and then registers it. The store comes first and
// does not depend on the binding, so the callback is kept even when registration finds no entry to
// call. A null fn is stored as well, which replaces an earlier callback.
template <EntryId Id, class F> int keptRegistration(KeptCallback which, F fn) {
    keepCallback(which, reinterpret_cast<void*>(fn));
    return registration<Id>(fn, fn);
}

} // namespace

CQ_EXTERN_C CQ_EXPORT int cqOnDocumentDone(CqDocumentFn fn) {
    return keptRegistration<E::cqOnDocumentDone>(KeptCallback::DocumentDone, fn);
}
CQ_EXTERN_C CQ_EXPORT int cqOnFeederEmpty(CqIntFn fn) {
    return keptRegistration<E::cqOnFeederEmpty>(KeptCallback::FeederEmpty, fn);
}
CQ_EXTERN_C CQ_EXPORT int cqOnError(CqIntFn fn) {
    return keptRegistration<E::cqOnError>(KeptCallback::Error, fn);
}
CQ_EXTERN_C CQ_EXPORT int cqOnAllDone(CqIntFn fn) {
    return keptRegistration<E::cqOnAllDone>(KeptCallback::AllDone, fn);
}
CQ_EXTERN_C CQ_EXPORT int cqOnDocStarted(CqIntFn fn) {
    return keptRegistration<E::cqOnDocStarted>(KeptCallback::DocStarted, fn);
}

// The library calls the wrapper, which calls the application's callback; without one nothing stands in
// front of the library's other code-line callbacks.
CQ_EXTERN_C CQ_EXPORT int cqOnCodeLine(CqCodeLineFn fn) {
    // Kept before the wrapper is registered, because codeLineWrapper fetches the application's
    // callback from here and the library may call it as soon as it is registered.
    keepCodeLineCallback(fn);
    CqCodeLineFn wrapper = &codeLineWrapper;
    // The first fn decides the unbound answer, the second argument is what the library gets: the
    // wrapper for a real callback, null for null. The application's own pointer never reaches the
    // library by this route.
    return registration<E::cqOnCodeLine>(fn, fn ? wrapper : nullptr);
}

// The camera number goes to the library as given, without translateCamera. As in the other
// per-camera registrations, fn appears twice: once for the unbound answer and once as the
// library's argument.
CQ_EXTERN_C CQ_EXPORT int cqOnImageScanned(int camera, CqImageFn fn) {
    return registration<E::cqOnImageScanned>(fn, camera, fn);
}
CQ_EXTERN_C CQ_EXPORT int cqOnRawImage(int camera, CqImageFn fn) {
    return registration<E::cqOnRawImage>(fn, camera, fn);
}
CQ_EXTERN_C CQ_EXPORT int cqOnBinaryImage(int camera, CqImageFn fn) {
    return registration<E::cqOnBinaryImage>(fn, camera, fn);
}
CQ_EXTERN_C CQ_EXPORT int cqOnImageStored(int camera, CqImageFn fn) {
    return registration<E::cqOnImageStored>(fn, camera, fn);
}
// The callback is an untyped pointer here; the null test in registration works on it just as on
// the typed ones.
CQ_EXTERN_C CQ_EXPORT int cqOnSortCriteria(int camera, void* fn) {
    return registration<E::cqOnSortCriteria>(fn, camera, fn);
}
CQ_EXTERN_C CQ_EXPORT int cqOnWarning(CqIntFn fn) {
    return registration<E::cqOnWarning>(fn, fn);
}
CQ_EXTERN_C CQ_EXPORT int cqOnCodeLineVB(CqCodeLineVBFn fn) {
    return registration<E::cqOnCodeLineVB>(fn, fn);
}
CQ_EXTERN_C CQ_EXPORT int cqOnCodeLineBadgeVB(CqCodeLineBadgeVBFn fn) {
    return registration<E::cqOnCodeLineBadgeVB>(fn, fn);
}
CQ_EXTERN_C CQ_EXPORT int cqOnCodeLineSpecial(CqIntFn fn) {
    return registration<E::cqOnCodeLineSpecial>(fn, fn);
}
CQ_EXTERN_C CQ_EXPORT int cqOnTrackClear(CqIntFn fn) {
    return registration<E::cqOnTrackClear>(fn, fn);
}
CQ_EXTERN_C CQ_EXPORT int cqOnReadyToStart(CqIntFn fn) {
    return registration<E::cqOnReadyToStart>(fn, fn);
}
