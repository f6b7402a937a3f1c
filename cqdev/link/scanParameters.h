// The scan parameters of the run, their packet, and the start step of every document.
#pragma once
#include <cstdint>

#include "cqscan.h"


// Fills the geometry fields of block from the settings: 1, or -1 for a document length above the limit.
int scanParamsBuild(ScanParameters* block);
int maxResolution();
// The side records' geometry for the next documents, from the settings and the requested resolutions.
void recomputeSideGeometry();
// The 108-byte packet of command 10 for a block, the endorsement formatted for document.
void buildScanPacket(const ScanParameters& block, uint8_t (&packet)[108], uint32_t document);
int sendModifyDocParams(const char* text, uint8_t flags);
// 1 started, 0 not started, -9 transport error.
int cqStartScanNP(uint32_t document, int force);
