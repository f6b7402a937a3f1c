// Identity calls of the scanner used inside the library.
#pragma once

int sendSetCommand();
// Sets the memory configuration from the hardware status: 1, or -1 when the status failed.
int memConfigFromHardware();
int readSerialNumber(char* buffer32);
