// Image transfer: a side's raw scan lines from device memory into its processing queue.
#pragma once
#include <cstdint>

#include "sideRecord.h"

// 1, or -1 after a reported failure.
int doKovaRecOVT(SideRecord* slot, uint32_t address);
int doKovaRecCut(SideRecord* slot, uint32_t address);
int doKovaRecCutLegacy(SideRecord* slot, uint32_t address, uint32_t extra, int flag);
int doKovaRecLegacy(SideRecord* slot, uint32_t address, uint32_t extra, int flag);
int dokovaRecCutCBar(SideRecord* slot, uint32_t address);
int doKovaRecOVTBar(SideRecord* slot, uint32_t address);
