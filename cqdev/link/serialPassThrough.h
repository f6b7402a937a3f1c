// The scanner's serial port, used through the device link.
#pragma once
#include <cstdint>

int USB_SerialInit(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g);
int USB_SerialWrite(const char* text);
// Copies at most maximum characters and a zero into buffer (maximum + 1 bytes): the count, or the
// negative exchange result.
int USB_SerialRead(char* buffer, int maximum);
