// The scan thread: follows every document of a run along the track.
#pragma once
#include <cstdint>

#include "sideRecord.h"

// The thread body; the argument is unused (the current slot table is module state).
unsigned scanMulti(void* argument);
int fastModeDocEnd();
int CqSendStopFastMode();

// The length in scan lines of a side of a document of lengthMM millimetres.
int documentLines(const SideRecord& slot, int lengthMM);
