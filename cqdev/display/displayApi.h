// The display commands that change a window's record, carried out on the window's own thread.
#pragma once
#include <cstdint>

#include "displayContext.h"

// 1, or -1 for a code without an action here, -20 for a missing or over-long text or block.
int dispApplyCommand(DisplayContext* ctx, int code, intptr_t argument);
// fileName, title and reload for a new file; false (nothing changed) when the path does not fit.
bool dispShowFile(DisplayContext* ctx, const char* path);
