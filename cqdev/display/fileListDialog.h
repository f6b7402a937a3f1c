// The file-list dialog "Image File List": the image files of the active window's side; the chosen one
// is shown in the active window, or its number in every window.
#pragma once
#include "gui/gui.h"

// The dialog templates of the library, by resource name; null for an unknown name.
const gui::DialogTemplate* dialogTemplate(const char* name);

// Thread body: runs the dialog modally on its own thread (argument: the window that asked for it).
unsigned fileListThread(void* window);
intptr_t fileListDlgProc(gui::Hwnd dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

enum : int { kFileListEnd = 1062, kFileList = 1063, kUpdateAllWindows = 1064, kListAllFiles = 1065 };
