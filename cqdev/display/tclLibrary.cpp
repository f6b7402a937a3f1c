#include "tclLibrary.h"
#include "traceLog.h"

#include "plat/module.h"
#include "plat/settings.h"

#include <mutex>

namespace {

template <class F> bool bind(void* module, const char* name, F& out) {
    out = reinterpret_cast<F>(plat::moduleSymbol(module, name));
    if (!out) logPrintf("E\ttclThread: %s missing in the Tcl/Tk library", name);
    return out != nullptr;
}

struct Loaded {
    TclLibrary api{};
    bool tcl = false;
    bool tk = false;
};

} // namespace

const TclLibrary* tclLibrary(bool withTk) {
    static std::mutex lock;
    static Loaded loaded;
    static bool tclTried = false, tkTried = false;
    std::lock_guard<std::mutex> g(lock);
    TclLibrary& t = loaded.api;
    if (!tclTried) {
        tclTried = true;
        const std::string name = plat::setting("CQ_TCL_LIBRARY", "libtcl8.6.so");
        void* m = plat::loadModule(name);
        if (!m) {
            logPrintf("E\ttclThread: %s not loaded: %s", name.c_str(), plat::lastModuleError().c_str());
        } else {
            loaded.tcl = bind(m, "Tcl_FindExecutable", t.FindExecutable) & bind(m, "Tcl_CreateInterp", t.CreateInterp) &
                         bind(m, "Tcl_DeleteInterp", t.DeleteInterp) & bind(m, "Tcl_Init", t.Init) &
                         bind(m, "Tcl_CreateCommand", t.CreateCommand) & bind(m, "Tcl_Eval", t.Eval) &
                         bind(m, "Tcl_AppendResult", t.AppendResult) & bind(m, "Tcl_AppendElement", t.AppendElement) &
                         bind(m, "Tcl_GetStringResult", t.GetStringResult) &
                         bind(m, "Tcl_SetMaxBlockTime", t.SetMaxBlockTime) & bind(m, "Tcl_GetInt", t.GetInt) &
                         bind(m, "Tcl_QueueEvent", t.QueueEvent) &
                         bind(m, "Tcl_CreateEventSource", t.CreateEventSource) &
                         bind(m, "Tcl_DeleteEventSource", t.DeleteEventSource) &
                         bind(m, "Tcl_DoOneEvent", t.DoOneEvent) & bind(m, "Tcl_Alloc", t.Alloc) &
                         bind(m, "Tcl_FinalizeThread", t.FinalizeThread);
            if (loaded.tcl) t.FindExecutable(nullptr);
        }
    }
    if (!loaded.tcl) return nullptr;
    if (withTk && !tkTried) {
        tkTried = true;
        const std::string name = plat::setting("CQ_TK_LIBRARY", "libtk8.6.so");
        void* m = plat::loadModule(name);
        if (!m) logPrintf("E\ttclThread: %s not loaded: %s", name.c_str(), plat::lastModuleError().c_str());
        else loaded.tk = bind(m, "Tk_Init", t.TkInit) & bind(m, "Tk_MainLoop", t.TkMainLoop);
    }
    if (withTk && !loaded.tk) return nullptr;
    return &t;
}
