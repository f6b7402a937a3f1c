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
