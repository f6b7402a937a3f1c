// The panel's five Tcl commands: cqDisplayCommand, cqOpenDisplay, GetcqDisplayConfig, GetcqImageConfig
// and GetcqDisplaysGeometry.
#pragma once
#include "tclLibrary.h"

void panelCreateCommands(Tcl_Interp* interp, const TclLibrary& tcl);
