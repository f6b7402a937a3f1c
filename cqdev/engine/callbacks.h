// The application's callbacks and the only way the library calls them.
#pragma once
#include <atomic>
#include <string_view>

#include "cqcallbacks.h"

struct Callbacks {
    std::atomic<CqCodeLineFn> codeLine{nullptr};
    std::atomic<CqCodeLineVBFn> codeLineVB{nullptr};
    std::atomic<CqCodeLineBadgeVBFn> codeLineBadgeVB{nullptr};
    std::atomic<CqIntFn> codeLineSpecial{nullptr};
    std::atomic<CqDocumentFn> documentDone{nullptr};
    std::atomic<CqDocumentFn> documentDoneHC{nullptr};
    std::atomic<CqIntFn> allDone{nullptr};
    std::atomic<CqIntFn> feederEmpty{nullptr};
    std::atomic<CqIntFn> error{nullptr};
    std::atomic<CqIntFn> warning{nullptr};
    std::atomic<CqIntFn> docStarted{nullptr};
    std::atomic<CqIntFn> trackClear{nullptr};
    std::atomic<CqWindowImageFn> windowImage{nullptr};
    std::atomic<CqIntFn> diagWarning{nullptr};
};

Callbacks& callbacks();

// The invokers: with OverlappedCallbacks 0 each call runs under the callback mutex, else directly.
void callbackInt(CqIntFn fn, int value);
void callbackPtr(CqCodeLineFn fn, char* text);
int callbackPtrResult(CqImageFn fn, ImageDescriptor* image);
int callbackPtrResult(CqDocumentFn fn, DocumentRecord* document);
// The text goes as an OLE string allocated before the call and freed after it.
void callbackBstr(CqCodeLineVBFn fn, std::string_view text);
void callbackBstr3(CqCodeLineBadgeVBFn fn, std::string_view a, std::string_view b, std::string_view c);

// The error callback with an ErrorCode, when one is set; true when it was called.
bool reportError(int errorCode);

// Image callbacks registered before the side records exist; a new side record takes them over.
struct ImageCallbackSet {
    CqImageFn scanned = nullptr;
    CqImageFn stored = nullptr;
    CqImageFn secondScanned = nullptr;
    CqImageFn secondStored = nullptr;
};
ImageCallbackSet registeredImageCallbacks(int sideId);
