/*
 * Loads Tcl through the platform's loader and sends its messages to the trace log.
 */
#include "tclLibrary.h"
#include "traceLog.h"

namespace {

void toTraceLog(const char* what) {
    logPrintf("E\ttclThread: %s", what);
}

} // namespace

const TclLibrary* tclLibrary(bool withTk) {
    return plat::tcl::load(withTk, &toTraceLog);
}
