// List-box output, combo boxes and the dialog helpers of the display.
#pragma once
#include "gui/gui.h"

// The number of the latest scanned document, which the scan thread keeps.
int getDisplayDocNumber();
// Runs a dialog of the library's templates modally on this thread, with no owner window; -1 for an
// unknown template.
intptr_t dialogBoxForWindow(gui::Hwnd window, const char* name, gui::DlgProc proc);
int isButtonChecked(gui::Hwnd dialog, int id);
