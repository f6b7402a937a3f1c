// Firmware (FFW) files: a chain of tagged sections before the flash data.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cqfirmware.h"

int ffwInfoReset(FFWInfo* info);
// Checks the section chain of a file image of size bytes and fills the record: 1, or -101 to -105
// for the first check that failed. Every section must lie within the image.
int ffwParseHeader(const uint8_t* image, size_t size, FFWInfo* info);
// The count characters read as a hexadecimal number, up to the first character that is not a digit.
uint32_t hexField(const char* text, size_t count);
