/*
 * Loads a decoding library at run time and hands out its entry points. One shared record, guarded
 * by the engine mutex, holds the module, its entries and the present flag. Loading comes in two
 * steps: the module and its symbols are bound, then init and config run and present is set, which
 * opens the setup call and the entry lookup to callers. Freeing or renaming the module empties the
 * record, so the next load starts afresh.
 */
#include "ocrEngine.h"
#include "linkState.h"
#include "moduleLoading.h"
#include "ocrResult.h"
#include "traceLog.h"

#include "plat/module.h"

#include <mutex>

namespace {

struct Binding {
    std::string moduleName = "glyphdec.dll";
    void* module = nullptr;
    OcrEngineEntries entries;
    bool present = false;
};

Binding& binding() {
    // Allocated once and not deleted, so it outlives static destructors that may still use it at
    // process exit.
    static auto* b = new Binding;
    return *b;
}

void release(Binding& b) {
    plat::freeModule(b.module);
    b.module = nullptr;
    b.entries = {};
    b.present = false;
}

template <typename Fn> Fn bind(void* module, const char* name) {
    return reinterpret_cast<Fn>(plat::moduleSymbol(module, name));
}

} // namespace

int loadOcrEngineModule() {
    std::lock_guard lock(ocrEngineMutex());
    Binding& b = binding();
    if (!b.module) {
        b.module = loadLibraryNearModule(b.moduleName);
        if (!b.module) {
            logPrintf("Cannot load glyphdec.dll");
            return -1;
        }
        OcrEngineEntries& e = b.entries;
        e.init = bind<DEInitFn>(b.module, "DEInit");
        e.config = bind<DEConfigFn>(b.module, "DEConfig");
        e.decodeMem = bind<DEDecodeMemFn>(b.module, "DEDecodeMem");
        e.decodeFile = bind<DEDecodeFileFn>(b.module, "DEDecodeFile");
        e.version = bind<DEGetVersionFn>(b.module, "DEGetVersion");
        e.traceWrite = bind<DETraceWriteFn>(b.module, "DETraceWrite");
        e.setParameter = bind<DESetParameterFn>(b.module, "DESetParameter");
        // Only init is required; the other entries may stay null and need a test before a call.
        // Releasing here lets the next call try the load again instead of finding a module already
        // set.
        if (!e.init) {
            logPrintf("Cannot load glyphdec.dll");
            release(b);
            return -1;
        }
    }
    // Also runs when the module was already loaded. It locks the mutex a second time, which works
    // because that mutex is recursive.
    clearOcrResult();
    return 0;
}

bool loadOcrEngine() {
    if (loadOcrEngineModule() != 0) {
        std::lock_guard lock(ocrEngineMutex());
        binding().present = false;
        return false;
    }
    std::lock_guard lock(ocrEngineMutex());
    Binding& b = binding();
    b.entries.init(1);
    if (b.entries.config) b.entries.config(0);
    b.present = true;
    return true;
}

bool ocrEngineLoaded() {
    std::lock_guard lock(ocrEngineMutex());
    return binding().present;
}

void freeOcrEngine() {
    std::lock_guard lock(ocrEngineMutex());
    release(binding());
    linkState().ocrSoftwareLoaded = 0;
}

int ocrEngineSetup(int first, int second, int third, int fourth) {
    std::lock_guard lock(ocrEngineMutex());
    Binding& b = binding();
    if (b.present && b.entries.setParameter) {
        b.entries.setParameter(13, fourth);
        b.entries.setParameter(14, first);
    }
    return 1;
}

OcrEngineEntries ocrEngineEntries() {
    std::lock_guard lock(ocrEngineMutex());
    // Without a completed load every entry in the returned copy is null.
    return binding().present ? binding().entries : OcrEngineEntries{};
}

void setOcrEngineModuleForTest(const std::string& name) {
    std::lock_guard lock(ocrEngineMutex());
    Binding& b = binding();
    release(b);
    b.moduleName = name.empty() ? "glyphdec.dll" : name;
}
