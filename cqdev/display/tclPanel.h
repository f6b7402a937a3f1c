// The scripted operator panel: a Tcl/Tk interpreter on its own thread that runs the panel script and
// drives the display windows through five commands. Other threads never call Tcl: they queue script
// texts, which the panel thread evaluates.
#pragma once
#include <cstdint>
#include <string>

#include "displayContext.h"
#include "threads.h"

// Starts the panel thread once per process (the library's Tk panel and script).
void startPanelThread();
// Asks the panel thread to end and waits up to ms for it.
void stopPanelThread(int64_t ms);

struct PanelOptions {
    bool withTk = true;  // without Tk: a Tcl interpreter and an event loop of its own (no main window)
    std::string script;  // scrambled panel script; empty: panel/panel.tce beside the library
};
// Starts the panel thread unless one runs; false when it could not be started.
bool startPanelThreadWith(const PanelOptions& options);

unsigned tclThread(void* options);
EngineEvent* tclThreadEvent();
int tclQueueCreate(int n);
// 1 queued; -2 no text; -3 no interpreter or no panel running; 0 no queue yet; -1 queue full.
// An interpreter value of 1 is the end request.
int tclQueueScript(void* interpreter, const char* text);
// Queues the <<NewActiveWindow>> event when the panel runs and ctx is the active window's record, or
// for ctx null, in any case.
void tclNotifyActiveWindow(const DisplayContext* ctx);
bool tclPanelRunning();
void* tclPanelInterpreter();
// Queues a script for the panel's interpreter and waits up to ms for its evaluation: the Tcl code (0
// ok, 1 error) with the result text, or -1 when it was not evaluated in time.
int tclEvalWait(const char* script, std::string* result, int64_t ms);
