// The window procedure of the display windows and its painting helpers.
#pragma once
#include "displayContext.h"

// windowTitle = the title prefix and the name; the title bar follows.
void dispSetTitle(DisplayContext* ctx, const char* name);
// Writes overlayText over the window in overlayColour, on dc or, when null, on a device context of its own.
void dispDrawOverlayText(DisplayContext* ctx, gui::Dc* dc);
