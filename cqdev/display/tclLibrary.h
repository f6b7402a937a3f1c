// The Tcl and Tk libraries with the entry points the panel calls, loaded once by the platform's loader.
#pragma once
#include "plat/tclLibrary.h"

// The libraries, Tk only when asked; null, with a line in the trace log, when one is missing.
const TclLibrary* tclLibrary(bool withTk);
