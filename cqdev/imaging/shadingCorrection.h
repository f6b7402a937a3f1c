// Shading correction of received camera lines: brightness through the gain table into darkness.
#pragma once
#include <cstdint>

#include "sideRecord.h"

// Corrects n bytes of the slot's data in place; the data starts at a scan line of the slot's column
// bytes. Each byte x of camera pixel k becomes 255 - min(255, max(0, x - black[k]) x gain[k] / 1024),
// with k stepping by 2 at resolution codes 100 and 127. Grey path (colour 0): the rows of the main
// descriptor's side code; colour path (colour 1): one black row and the red, green and blue gain rows in
// turn, line by line. Without the OCR camera every byte is inverted only. 1; -1 without data, or when a
// scan line reaches beyond the camera's 864 pixels (the data is then inverted only).
int shadingCorrect(SideRecord* slot, uint8_t* data, uint32_t n, int reserved, int colour);
