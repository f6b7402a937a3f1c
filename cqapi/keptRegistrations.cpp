/*
 * Stores what the application registered so that it outlives a single device library and can be
 * replayed into the next one. The keep functions fill one shared object, reRegisterCallbacks
 * passes the callbacks on, and keptLogFile hands the log name to a caller that passes it on
 * itself.
 */
#include "keptRegistrations.h"
#include "codeLineWrapper.h"
#include "deviceBinding.h"

#include <atomic>
#include <mutex>

namespace cqapi {
namespace {

struct Kept {
    std::atomic<CqDocumentFn> documentDone{nullptr};
    std::atomic<CqIntFn> feederEmpty{nullptr}, error{nullptr}, allDone{nullptr}, docStarted{nullptr};
    std::atomic<CqCodeLineFn> codeLine{nullptr};
    // Guards the flag, name and value together, so that a reader never gets one call's name with
    // another call's value.
    std::mutex logMutex;
    bool logNamed = false;
    std::string logName;
    int logValue = 0;
};

Kept& kept() {
    static auto* k = new Kept;
    return *k;
}

} // namespace

// The value of which decides the type fn is cast back to, so it must match the function's real
// signature; nothing here checks this. A null fn clears the slot.
void keepCallback(KeptCallback which, void* fn) {
    Kept& k = kept();
    switch (which) {
    case KeptCallback::DocumentDone:
        k.documentDone = reinterpret_cast<CqDocumentFn>(fn);
        break;
    case KeptCallback::FeederEmpty:
        k.feederEmpty = reinterpret_cast<CqIntFn>(fn);
        break;
    case KeptCallback::Error:
        k.error = reinterpret_cast<CqIntFn>(fn);
        break;
    case KeptCallback::AllDone:
        k.allDone = reinterpret_cast<CqIntFn>(fn);
        break;
    case KeptCallback::DocStarted:
        k.docStarted = reinterpret_cast<CqIntFn>(fn);
        break;
    }
}

void keepCodeLineCallback(CqCodeLineFn fn) {
    kept().codeLine = fn;
}

CqCodeLineFn keptCodeLineCallback() {
    return kept().codeLine;
}

void keepLogFile(const char* name, int value) {
    Kept& k = kept();
    std::lock_guard lock(k.logMutex);
    k.logNamed = name != nullptr;
    k.logName = name ? name : "";
    k.logValue = value;
}

// Both outputs are written even when the answer is false, which covers a null name and an empty
// one alike.
bool keptLogFile(std::string& name, int& value) {
    Kept& k = kept();
    std::lock_guard lock(k.logMutex);
    name = k.logName;
    value = k.logValue;
    return k.logNamed && !k.logName.empty();
}

// Needs a bound state, as callEntry otherwise answers 0 without reaching the library. Null
// callbacks are passed as well.
void reRegisterCallbacks() {
    Kept& k = kept();
    callEntry<EntryId::cqOnDocumentDone>(0, k.documentDone.load());
    callEntry<EntryId::cqOnFeederEmpty>(0, k.feederEmpty.load());
    callEntry<EntryId::cqOnError>(0, k.error.load());
    callEntry<EntryId::cqOnAllDone>(0, k.allDone.load());
    callEntry<EntryId::cqOnDocStarted>(0, k.docStarted.load());
    // The wrapper stands in only for an application code-line callback: registered without one, it
    // would take the line before the library's other code-line callbacks could.
    CqCodeLineFn wrapper = &codeLineWrapper;
    callEntry<EntryId::cqOnCodeLine>(0, keptCodeLineCallback() ? wrapper : nullptr);
}

// Clears only the kept copies; a bound library is not told.
void forgetRegistrations() {
    Kept& k = kept();
    k.documentDone = nullptr;
    k.feederEmpty = k.error = k.allDone = k.docStarted = nullptr;
    k.codeLine = nullptr;
    keepLogFile(nullptr, 0);
}

} // namespace cqapi
