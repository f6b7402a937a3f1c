/*
 * Stores the application's callback pointers and runs them for the rest of the library.
 * Registration writes a pointer into the shared set, or for images into a registry per side as
 * well as the live side record. A call goes through a typed invoker, which skips a null pointer
 * and hands the rest to one template that decides whether to take the callback mutex. Image
 * callbacks can therefore be set before the side records exist.
 */
#include "callbacks.h"
#include "settingsFile.h"
#include "sideRecord.h"

#include "plat/olestr.h"
#include "plat/sync.h"

#include <mutex>

namespace {

plat::Mutex& callbackMutex() {
    // Allocated once and not deleted, so a callback that comes late during shutdown still finds a
    // valid mutex. The type is recursive: a callback that leads to another one on the same thread
    // does not block itself.
    static auto* m = new plat::Mutex;
    return *m;
}

// Runs the call under the callback mutex when callbacks must not overlap.
template <class F> auto invoke(F&& call) {
    // The setting is read at each call, so a change takes effect with the next callback. With 0, a
    // slow callback holds up the callbacks of other threads.
    if (RSet.OverlappedCallbacks == 0) {
        std::lock_guard lock(callbackMutex());
        return call();
    }
    return call();
}

// One lock covers both sets, because an image callback is a plain pointer here and not an atomic
// as in Callbacks.
struct RegisteredImageCallbacks {
    std::mutex m;
    ImageCallbackSet front, back;
};

RegisteredImageCallbacks& registered() {
    static auto* r = new RegisteredImageCallbacks;
    return *r;
}

enum class Which { Main, Second };

// The side and image a camera code selects in the present image mode; false for none.
bool imageTarget(int camera, int& sideId, Which& which) {
    if (RSet.ImageMode == 0) {
        if (camera == 0) return sideId = kSideFront, which = Which::Main, true;
        if (camera == 2) return sideId = kSideBack, which = Which::Main, true;
        return false;
    }
    // The second-image codes are single bits or the full sum for a side: 26 = 2 + 8 + 16 for the
    // front, 224 = 32 + 64 + 128 for the back. A partial sum such as 10 falls to the default and
    // is refused.
    switch (camera) {
    case 1:
        return sideId = kSideFront, which = Which::Main, true;
    case 2:
    case 8:
    case 16:
    case 26:
        return sideId = kSideFront, which = Which::Second, true;
    case 4:
        return sideId = kSideBack, which = Which::Main, true;
    case 32:
    case 64:
    case 128:
    case 224:
        return sideId = kSideBack, which = Which::Second, true;
    default:
        return false;
    }
}

int setImageCallback(int camera, CqImageFn fn, bool stored) {
    int sideId;
    Which which;
    // The camera code is judged by the image mode at this moment: code 0 is accepted in mode 0 and
    // gives -18 in the others, so the mode has to be set before the callbacks.
    if (!imageTarget(camera, sideId, which)) return -18;
    {
        RegisteredImageCallbacks& r = registered();
        std::lock_guard lock(r.m);
        ImageCallbackSet& set = sideId == kSideFront ? r.front : r.back;
        CqImageFn& slot = which == Which::Main ? (stored ? set.stored : set.scanned)
                                               : (stored ? set.secondStored : set.secondScanned);
        slot = fn;
    }
    // The registry is written first and the live record second. A record that already exists would
    // not look at the registry again, so it needs the pointer directly.
    if (SideRecord* rec = sideRecordById(sideId)) {
        if (which == Which::Main)
            (stored ? rec->stored : rec->scanned) = fn;
        else
            (stored ? rec->secondStored : rec->secondScanned) = fn;
    }
    return 1;
}

// A null function is stored like the others and switches that callback off.
template <class T, class F> int store(std::atomic<T>& slot, F fn) {
    slot = fn;
    return 1;
}

} // namespace

Callbacks& callbacks() {
    static auto* c = new Callbacks;
    return *c;
}

ImageCallbackSet registeredImageCallbacks(int sideId) {
    RegisteredImageCallbacks& r = registered();
    // The set is copied out under the lock, so the caller gets four pointers from one moment and
    // can use them without holding it.
    std::lock_guard lock(r.m);
    if (sideId == kSideFront) return r.front;
    if (sideId == kSideBack) return r.back;
    return {};
}

void callbackInt(CqIntFn fn, int value) {
    if (fn) invoke([&] { fn(value); });
}

void callbackPtr(CqCodeLineFn fn, char* text) {
    if (fn) invoke([&] { fn(text); });
}

int callbackPtrResult(CqImageFn fn, ImageDescriptor* image) {
    // A missing callback gives 0, which the caller cannot tell from a callback that returned 0.
    if (!fn) return 0;
    return invoke([&] { return fn(image); });
}

int callbackPtrResult(CqDocumentFn fn, DocumentRecord* document) {
    if (!fn) return 0;
    return invoke([&] { return fn(document); });
}

void callbackBstr(CqCodeLineVBFn fn, std::string_view text) {
    if (!fn) return;
    // The string is made before the callback mutex is taken, so that allocation does not lengthen
    // the time other callbacks wait. If it fails, the callback is skipped.
    plat::OleString s = plat::oleStringFromBytes(text);
    if (!s) return;
    invoke([&] { fn(s); });
    plat::oleStringFree(s);
}

void callbackBstr3(CqCodeLineBadgeVBFn fn, std::string_view a, std::string_view b, std::string_view c) {
    if (!fn) return;
    plat::OleString sa = plat::oleStringFromBytes(a);
    plat::OleString sb = plat::oleStringFromBytes(b);
    plat::OleString sc = plat::oleStringFromBytes(c);
    // All three strings or no call: one failed allocation drops the whole callback, and the others
    // are still freed below.
    if (sa && sb && sc) invoke([&] { fn(sa, sb, sc); });
    plat::oleStringFree(sa);
    plat::oleStringFree(sb);
    plat::oleStringFree(sc);
}

bool reportError(int errorCode) {
    // Loaded once, so the test and the call use the same pointer even if another thread clears the
    // callback in between.
    CqIntFn fn = callbacks().error;
    if (!fn) return false;
    callbackInt(fn, errorCode);
    return true;
}

CQ_EXTERN_C CQ_EXPORT int cqOnCodeLine(CqCodeLineFn fn) {
    return store(callbacks().codeLine, fn);
}
CQ_EXTERN_C CQ_EXPORT int cqOnCodeLineVB(CqCodeLineVBFn fn) {
    return store(callbacks().codeLineVB, fn);
}
CQ_EXTERN_C CQ_EXPORT int cqOnCodeLineBadgeVB(CqCodeLineBadgeVBFn fn) {
    return store(callbacks().codeLineBadgeVB, fn);
}
CQ_EXTERN_C CQ_EXPORT int cqOnCodeLineSpecial(CqIntFn fn) {
    return store(callbacks().codeLineSpecial, fn);
}
CQ_EXTERN_C CQ_EXPORT int cqOnImageScanned(int camera, CqImageFn fn) {
    return setImageCallback(camera, fn, false);
}
CQ_EXTERN_C CQ_EXPORT int cqOnImageStored(int camera, CqImageFn fn) {
    return setImageCallback(camera, fn, true);
}
CQ_EXTERN_C CQ_EXPORT int cqOnDocumentDone(CqDocumentFn fn) {
    return store(callbacks().documentDone, fn);
}
CQ_EXTERN_C CQ_EXPORT int cqOnDocumentDoneHC(CqDocumentFn fn) {
    return store(callbacks().documentDoneHC, fn);
}
CQ_EXTERN_C CQ_EXPORT int cqOnAllDone(CqIntFn fn) {
    return store(callbacks().allDone, fn);
}
CQ_EXTERN_C CQ_EXPORT int cqOnFeederEmpty(CqIntFn fn) {
    return store(callbacks().feederEmpty, fn);
}
CQ_EXTERN_C CQ_EXPORT int cqOnError(CqIntFn fn) {
    return store(callbacks().error, fn);
}
CQ_EXTERN_C CQ_EXPORT int cqOnWarning(CqIntFn fn) {
    return store(callbacks().warning, fn);
}
CQ_EXTERN_C CQ_EXPORT int cqOnDocStarted(CqIntFn fn) {
    return store(callbacks().docStarted, fn);
}
CQ_EXTERN_C CQ_EXPORT int cqOnTrackClear(CqIntFn fn) {
    return store(callbacks().trackClear, fn);
}
CQ_EXTERN_C CQ_EXPORT int bvOnWindowImage(CqWindowImageFn fn) {
    return store(callbacks().windowImage, fn);
}
CQ_EXTERN_C CQ_EXPORT int cqOnDiagWarning(CqIntFn fn) {
    return store(callbacks().diagWarning, fn);
}
