// The grey read of a window that the scanner has cut after its request (command 38).
#pragma once
#include <cstdint>

#include "imageWindows.h"

// Requests window (device command 38 with the parameter) at the device address: 1 accepted, else refused.
int requestCodelineWindow(const ImageWindow& window, uint32_t address, int parameter);
// Reads lines scan lines of pixels bytes and turns them into an image of pixels rows by lines columns
// (rows top to bottom), owned by the caller (Lfree). 1, or -1 after a reported failure (image null).
int readWindowGrey(uint32_t lines, uint32_t pixels, uint8_t** image);
