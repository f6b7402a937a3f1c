// What the loader does to the flash: an erase sets a whole sector to 0xFF, a write can only clear bits
// (the data is ANDed in). A write into a sector not erased since power-on, over bytes already written
// since their erase, or across a sector boundary is carried out as the flash would, and counted and
// reported as a flash fault; an erase of a sector the device does not have and a write outside the flash
// are refused. Every operation goes into the ordered record.
#pragma once
#include "cqsim/observation.h"
#include "device/deviceState.h"

#include <string>

namespace cqsim {

struct FlashResult {
    bool done = false;   // false: refused, the flash is unchanged
    std::string problem; // the fault to report; empty when there was none
};

FlashResult eraseSector(FirmwareGroup& fw, int sector, uint64_t now);
FlashResult writeFlash(FirmwareGroup& fw, uint32_t address, const uint8_t* data, size_t count, uint64_t now);
void addFlashCounters(const FirmwareGroup& fw, Counters& c);

} // namespace cqsim
