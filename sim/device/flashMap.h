// The scanner's flash memory, 0x80000-0xFFFFF, by sector: where each sector lies, and what the flash
// holds before the first download.
#pragma once
#include <cstdint>
#include <vector>

namespace cqsim {

inline constexpr uint32_t kFlashBase = 0x80000;
inline constexpr uint32_t kFlashSize = 0x80000;
inline constexpr int kFlashSectors = 11;
inline constexpr uint32_t kFlashBlock = 1024; // bytes of one loader write

struct FlashSector {
    int number;
    uint32_t address;
    uint32_t size;
    uint32_t end() const { return address + size; }
};

// The sector of that number (0 to 10); null for a number the device does not have.
const FlashSector* flashSector(int number);
// The sector that holds the address; null outside the flash.
const FlashSector* flashSectorAt(uint32_t address);

// The contents as the device left the factory: an older firmware, never 0xFF, so that data written into
// a sector that was not erased comes out changed.
uint8_t shippedFlashByte(uint32_t offset);
std::vector<uint8_t> shippedFlash();

} // namespace cqsim
