// Image transfer: a side's raw scan lines from device memory, as darkness values, into the buckets of
// its processing thread.
#pragma once
#include <cstdint>

#include "sideRecord.h"

// Streams the side: one bucket per bulk block (code 64 first, then 128), each converted on its own
// (sixteen-level unpacking, shading or inversion), placed by the processing thread while the next block
// is read. The slot keeps the transfer buffer. 1; -1 after a reported failure: ErrorCode 8197 and
// cqStop for a refused set-address around the preview, 8198 for a block not received, 16384 for an
// empty bucket pool or a geometry that the buffers cannot hold (then nothing is read).
int doKovaRecOVT(SideRecord* slot, uint32_t address);
// Reads the whole side, converts it, finds the document's start and end along the track and posts the
// document part, its line count aligned by the main descriptor's flags, as one bucket of code 64. Lines
// after cut and placed width follow the cut. Results and failures as doKovaRecOVT; the set-address
// before the read is refused with 8197 and cqStop.
int doKovaRecCut(SideRecord* slot, uint32_t address);

// The legacy image mode's transfers: three colour planes per side (red, green, blue), each posted as its
// own bucket (codes 0x340 / 0xB40 + first plane, 770 or 769, 0x700 + third plane; the last marks the
// side complete). Without the OCR camera the planes are three memory areas `stride` apart, the first
// plane at address + (first - 1) x stride; sample 416 of every line is repaired (mean of its neighbours).
// With the OCR camera the side is one buffer of line triplets (the scan thread has set the address).
// Results and failures as doKovaRecOVT. The plane buffers belong to the slot (legacyPlanes).
int doKovaRecLegacy(SideRecord* slot, uint32_t address, uint32_t stride, int firstPlane);
int doKovaRecCutLegacy(SideRecord* slot, uint32_t address, uint32_t stride, int firstPlane);
int doKovaRecOVTBar(SideRecord* slot, uint32_t address);
int dokovaRecCutCBar(SideRecord* slot, uint32_t address);
// Replaces sample 416 of each of `lines` lines of lineBytes by the mean of samples 415 and 417; nothing
// for lines shorter than 418 samples.
void repairSample416(uint8_t* plane, int lineBytes, int lines);
