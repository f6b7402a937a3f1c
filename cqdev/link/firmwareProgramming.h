// The image exports: each reads its file, checks it against its plan, and erases and writes the flash
// sector by sector through the loader, reporting the percentage written.
#pragma once
#include <cstdint>

// Writes length bytes of data at address in 1024-byte blocks, waiting for the device after each; a last
// block that is not whole is filled up with 0xFF, the erased value. 1, -1 a write failed, -2 the device
// stayed busy.
int progWriteRegion(int sector, uint32_t address, uint32_t length, const uint8_t* data);
