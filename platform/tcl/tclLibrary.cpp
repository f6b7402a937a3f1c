/*
 * Loads Tcl, and Tk on request, at run time and fills one table of function pointers shared by the
 * whole process. load does the work under a mutex and remembers each outcome, while bindTcl and
 * bind look up the entry points and report the missing ones through say.
 */
#include "plat/tclLibrary.h"

#include "plat/module.h"
#include "plat/msgbox.h"
#include "plat/settings.h"

#include <mutex>
#include <string>

namespace plat::tcl {
namespace {

// A tried flag without its success flag records a failure, which later calls return without a new
// attempt or report.
struct Loaded {
    TclLibrary api{};
    bool tclTried = false, tkTried = false;
    bool tcl = false, tk = false;
};

void say(Report report, const std::string& what) {
    if (report)
        report(what.c_str());
    else
        plat::trace(("E\ttclLibrary: " + what).c_str());
}

// F is deduced from the table field, so the symbol is cast to the type that the Tcl header
// declares.
template <class F> bool bind(void* module, const char* name, F& out, Report report) {
    out = reinterpret_cast<F>(plat::moduleSymbol(module, name));
    if (!out) say(report, std::string(name) + " missing in the Tcl/Tk library");
    return out != nullptr;
}

bool bindTcl(void* m, TclLibrary& t, Report r) {
    // Every entry is bound (no short cut), so that each missing one is reported.
    return bind(m, "Tcl_FindExecutable", t.FindExecutable, r) & bind(m, "Tcl_CreateInterp", t.CreateInterp, r) &
           bind(m, "Tcl_DeleteInterp", t.DeleteInterp, r) & bind(m, "Tcl_Init", t.Init, r) &
           bind(m, "Tcl_CreateCommand", t.CreateCommand, r) & bind(m, "Tcl_Eval", t.Eval, r) &
           bind(m, "Tcl_AppendResult", t.AppendResult, r) & bind(m, "Tcl_AppendElement", t.AppendElement, r) &
           bind(m, "Tcl_GetStringResult", t.GetStringResult, r) &
           bind(m, "Tcl_SetMaxBlockTime", t.SetMaxBlockTime, r) & bind(m, "Tcl_GetInt", t.GetInt, r) &
           bind(m, "Tcl_QueueEvent", t.QueueEvent, r) & bind(m, "Tcl_CreateEventSource", t.CreateEventSource, r) &
           bind(m, "Tcl_DeleteEventSource", t.DeleteEventSource, r) & bind(m, "Tcl_DoOneEvent", t.DoOneEvent, r) &
           bind(m, "Tcl_Alloc", t.Alloc, r) & bind(m, "Tcl_FinalizeThread", t.FinalizeThread, r) &
           bind(m, "Tcl_SetVar", t.SetVar, r) & bind(m, "Tcl_GetVar", t.GetVar, r) &
           bind(m, "Tcl_CreateFileHandler", t.CreateFileHandler, r) &
           bind(m, "Tcl_DeleteFileHandler", t.DeleteFileHandler, r);
}

} // namespace

const TclLibrary* load(bool withTk, Report report) {
    static std::mutex lock;
    static Loaded loaded;
    std::lock_guard<std::mutex> g(lock);
    TclLibrary& t = loaded.api;
    if (!loaded.tclTried) {
        // Set before the attempt, so that a failed load counts as tried too.
        loaded.tclTried = true;
        const std::string name = plat::setting("CQ_TCL_LIBRARY", "libtcl8.6.so");
        void* m = plat::loadModule(name);
        if (!m) {
            say(report, name + " not loaded: " + plat::lastModuleError());
        } else {
            loaded.tcl = bindTcl(m, t, report);
            // Tcl wants this call before an interpreter is created; it sets up the library, and
            // being here it runs once.
            if (loaded.tcl) t.FindExecutable(nullptr);
        }
    }
    if (!loaded.tcl) return nullptr;
    // Tk has its own flags, so a caller may ask for Tcl alone first and for Tk later. A failed Tk
    // load leaves Tcl usable for callers that do not need Tk.
    if (withTk && !loaded.tkTried) {
        loaded.tkTried = true;
        const std::string name = plat::setting("CQ_TK_LIBRARY", "libtk8.6.so");
        void* m = plat::loadModule(name);
        if (!m)
            say(report, name + " not loaded: " + plat::lastModuleError());
        else
            loaded.tk = bind(m, "Tk_Init", t.TkInit, report) & bind(m, "Tk_MainLoop", t.TkMainLoop, report);
    }
    if (withTk && !loaded.tk) return nullptr;
    // Points into static storage and stays valid between calls; TkInit and TkMainLoop may be null
    // if Tk was not asked for.
    return &t;
}

} // namespace plat::tcl
