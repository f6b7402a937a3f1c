/*
 * Binds one device library at a time and lets callers reach its entries without the library being
 * freed under them. deviceLibLoad fills the entry table but leaves the state alone, so an
 * EntryCall stays empty until setDeviceLibState stores a bound state. To unload, the caller first
 * stores kUnbound and then calls deviceLibUnload, which waits for the count of live EntryCall
 * objects to fall to zero.
 */
#include "deviceBinding.h"
#include "apiError.h"
#include "trace.h"

#include "plat/clock.h"
#include "plat/module.h"

#include <atomic>
#include <dlfcn.h>

namespace cqapi {
namespace {

constexpr int64_t kUnloadWaitMs = 5000;

const EntryInfo kEntries[] = {
#define CQ_ENTRY_INFO(marks, result, name, parameters, arguments) {#name, marks},
    CQ_DEVICE_API(CQ_ENTRY_INFO)
#undef CQ_ENTRY_INFO
};
static_assert(sizeof kEntries / sizeof kEntries[0] == kEntryCount);

struct Binding {
    std::atomic<int> state{kUnbound};
    std::atomic<int> callsRunning{0};
    std::atomic<void*> entries[kEntryCount]{};
    void* library = nullptr; // only cqInit's thread changes it
};

Binding& binding() {
    static auto* b = new Binding;
    return *b;
}

std::string missText(EntryId id, const EntryInfo& e) {
    if (id == EntryId::cqCloseDisplay) return "GetProcAddress(_cqCloseDisplay)";
    if (e.marks & CQ_MARK_DYN) return std::string("GetProcAddress(dyn_") + e.name + ")";
    return std::string("GetProcAddress(") + e.name + ")";
}

} // namespace

const EntryInfo& entryInfo(EntryId id) {
    return kEntries[static_cast<int>(id)];
}

int deviceLibState() {
    return binding().state.load();
}

void setDeviceLibState(int state) {
    binding().state.store(state);
}

bool deviceLibLoaded() {
    return binding().library != nullptr;
}

bool deviceLibLoad(const std::string& name) {
    Binding& b = binding();
    if (b.library) {
        traceLine(kTraceErrors, "device.dll already loaded");
        return true;
    }
    void* library = plat::loadModule(name);
    if (!library) {
        setApiError(kErrorModuleNotFound, plat::lastModuleError());
        traceLine(kTraceErrors, "cqbridge.dll load failure");
        traceApiError("LoadLibrary(" + name + ")");
        return false;
    }
    for (int i = 0; i < kEntryCount; ++i) {
        const EntryInfo& e = kEntries[i];
        ::dlerror();
        void* entry = plat::moduleSymbol(library, e.name);
        // Stored even when null, so that no address from a library bound earlier remains; a
        // missing entry leaves the load successful and only its own EntryCall empty.
        b.entries[i].store(entry);
        if (!entry && !(e.marks & CQ_MARK_QUIET)) {
            const char* why = ::dlerror();
            setApiError(kErrorProcedureNotFound, why ? why : "");
            traceApiError(missText(static_cast<EntryId>(i), e));
        }
    }
    b.library = library;
    traceLine(kTraceErrors, "cqbridge.dll load ok");
    return true;
}

bool deviceLibUnload() {
    Binding& b = binding();
    if (!b.library) return true;
    // A call that saw the library bound may still be inside it; the state is unbound already, so no
    // new call starts.
    uint64_t start = plat::nowMs();
    while (b.callsRunning.load() > 0) {
        if (plat::nowMs() - start >= uint64_t(kUnloadWaitMs)) {
            traceLine(kTraceErrors, "deviceLibUnload: calls still running, library kept");
            // The handle is dropped without being freed: running calls keep their code mapped, and
            // deviceLibLoad can bind a library again.
            b.library = nullptr;
            return false;
        }
        plat::sleepMs(1);
    }
    plat::freeModule(b.library);
    b.library = nullptr;
    return true;
}

// Counts first and reads the state second. In the reverse order a thread could see a bound state,
// pause, and be missed by deviceLibUnload, which would find a count of 0 and free the library
// under the coming call.
EntryCall::EntryCall(EntryId id) noexcept {
    Binding& b = binding();
    b.callsRunning.fetch_add(1);
    if (b.state.load() != kUnbound) entry_ = b.entries[static_cast<int>(id)].load();
}

EntryCall::~EntryCall() {
    binding().callsRunning.fetch_sub(1);
}

} // namespace cqapi
