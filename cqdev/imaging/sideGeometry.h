// Side geometry: the zeroed side record with its defaults and the sizes derived from its geometry.
#pragma once
#include "sideRecord.h"

// A zeroed side record: both auto-extension flags 1, rotation 270. Null when memory runs out.
SideRecord* allocSideRecord();
// Completes the sizes, installs the placement routine and computes the offsets.
void setupSideGeometry(SideRecord* record);
int computeSideOffsets(SideRecord* record);
