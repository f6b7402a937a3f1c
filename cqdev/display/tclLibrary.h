// The Tcl and Tk libraries, loaded by name at run time, and the entry points the panel calls.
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
    int (*TkInit)(Tcl_Interp*);
    void (*TkMainLoop)();
};

// The libraries (CQ_TCL_LIBRARY, CQ_TK_LIBRARY; default the 8.6 libraries) with every entry point
// found, Tk only when asked; null, with a trace line, when one is missing. Loaded once.
const TclLibrary* tclLibrary(bool withTk);
