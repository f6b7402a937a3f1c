// Scan-parameter packets for the simulator's tests, built byte by byte as the host builds them.
#pragma once
#include "usbHost.h"

#include <string>

namespace cqtest {

struct TestPacket {
    uint16_t lengthPx = 1400, frontHeight = 832, backHeight = 832, readMode = 0x1;
    uint8_t operation = 0, pocket = 0, lights = 0x00;
    uint8_t resolution[2] = {200, 200}, factor[2] = {200, 200};
    uint8_t grey = 0;
    uint16_t stamp = 0;
    uint8_t byte26 = 20, doubleLevel = 0;
    std::string endorsement;
    int endorsementFlags = -1; // -1: the plain text form; else flags | 128 in byte 28, the text after it

    Bytes bytes() const; // the 108-byte payload of command 10
};

} // namespace cqtest
