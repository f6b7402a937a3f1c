// The Tcl and Tk 8.6 libraries, loaded by name at run time, and the entry points their users call. One
// load per process copy of this code; every entry point is found or the library counts as missing.
#pragma once
#include <tcl.h>

struct TclLibrary {
    decltype(&::Tcl_FindExecutable) FindExecutable;
    decltype(&::Tcl_CreateInterp) CreateInterp;
    decltype(&::Tcl_DeleteInterp) DeleteInterp;
    decltype(&::Tcl_Init) Init;
    decltype(&::Tcl_CreateCommand) CreateCommand;
    decltype(&::Tcl_Eval) Eval;
    decltype(&::Tcl_AppendResult) AppendResult;
    decltype(&::Tcl_AppendElement) AppendElement;
    decltype(&::Tcl_GetStringResult) GetStringResult;
    decltype(&::Tcl_SetMaxBlockTime) SetMaxBlockTime;
    decltype(&::Tcl_GetInt) GetInt;
    decltype(&::Tcl_QueueEvent) QueueEvent;
    decltype(&::Tcl_CreateEventSource) CreateEventSource;
    decltype(&::Tcl_DeleteEventSource) DeleteEventSource;
    decltype(&::Tcl_DoOneEvent) DoOneEvent;
    decltype(&::Tcl_Alloc) Alloc;
    decltype(&::Tcl_FinalizeThread) FinalizeThread;
    decltype(&::Tcl_SetVar) SetVar;
    decltype(&::Tcl_GetVar) GetVar;
    decltype(&::Tcl_CreateFileHandler) CreateFileHandler;
    decltype(&::Tcl_DeleteFileHandler) DeleteFileHandler;
    int (*TkInit)(Tcl_Interp*);
    void (*TkMainLoop)();
};

namespace plat::tcl {

// Where the loader says what failed ("libtk8.6.so not loaded: ..."); null: the platform trace.
using Report = void (*)(const char* line);

// The libraries (settings CQ_TCL_LIBRARY, CQ_TK_LIBRARY; by default the 8.6 libraries) with every entry
// point found, Tk only when asked; null, with a line through report, when one is missing. Each library is
// tried once.
const TclLibrary* load(bool withTk, Report report = nullptr);

} // namespace plat::tcl
