// The grey on-line preview of a side: a reduced copy read from device memory, turned upright and painted
// through the preview hook.
#pragma once
#include <cstdint>

#include "sideRecord.h"

// Reads the reduced copy (the device address set in mode 64 by the caller; reduction 4 at a scan
// resolution of 200, else 2) and composes it: trimmed to the document with trim, whole without; back is
// the slot's plane index. 1; -1 after a block not received (ErrorCode 8198) or for a copy of no bytes.
int doKovaRecOVTPreview(SideRecord* slot, uint32_t address, int trim, int back);
// Turns lines scan lines of pixels brightness bytes upright (rotate90, or rotate90TrimMargins with
// trim) and paints them: rows of the composed width, shown one pixel narrower.
void previewComposeGrey(int pixels, int lines, const uint8_t* data, int trim, int back);

// The colour preview of the legacy image mode: three reduced planes (plane p1 at address + line offset x
// column bytes + (p1 - 1) x stride, the others at address + stride or address, and address + (p3 - 1)
// x stride), each read after a set-address in mode 64, composed with previewComposeColor. 1; -1 after a
// refused address (ErrorCode 8197, cqStop) or a block not received (8198).
int doKovaRecOVTCPreview(SideRecord* slot, uint32_t address, uint32_t stride, int firstPlane, int trim,
                         int back);
// Turns three planes of lines scan lines of pixels bytes upright (trimmed to the margins found on plane 3
// with trim) and paints every turned pixel as three blue, green, red pixels: (3, 2, 1), (3, 2, 1 next),
// (3, 2 next, 1 next) of the planes at that pixel and the next one.
void previewComposeColor(int pixels, int lines, const uint8_t* plane1, const uint8_t* plane2,
                         const uint8_t* plane3, int trim, int back);
