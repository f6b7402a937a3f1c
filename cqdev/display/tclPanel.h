// The scripted operator panel, run on its own thread.
#pragma once
#include <cstdint>

void startPanelThread();
// Asks the panel thread to end and waits up to ms for it.
void stopPanelThread(int64_t ms);
