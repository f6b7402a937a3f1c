#include "tclPanel.h"

void startPanelThread() {}
void stopPanelThread(int64_t) {}
