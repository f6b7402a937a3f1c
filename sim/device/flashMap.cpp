/*
 * Looks up flash sectors by number or by address in one constant table, and computes the bytes the
 * flash holds before any write.
 */
#include "device/flashMap.h"

namespace cqsim {
namespace {

// Sectors 2 and 3 are never erased by the host; their places fill the gap up to sector 4.
constexpr FlashSector kSectors[kFlashSectors] = {
    {0, 0x80000, 0x4000},  {1, 0x84000, 0x2000},  {2, 0x86000, 0x2000},   {3, 0x88000, 0x8000},
    {4, 0x90000, 0x10000}, {5, 0xA0000, 0x10000}, {6, 0xB0000, 0x10000},  {7, 0xC0000, 0x10000},
    {8, 0xD0000, 0x10000}, {9, 0xE0000, 0x10000}, {10, 0xF0000, 0x10000},
};

} // namespace

const FlashSector* flashSector(int number) {
    if (number < 0 || number >= kFlashSectors) return nullptr;
    // Indexing by number works because each entry stands at the place of its own number.
    return &kSectors[number];
}

const FlashSector* flashSectorAt(uint32_t address) {
    for (const auto& s : kSectors)
        if (address >= s.address && address < s.end()) return &s;
    return nullptr;
}

uint8_t shippedFlashByte(uint32_t offset) {
    // The result is at most 250, and the second term shifts the pattern every 1024 bytes: offset 0
    // gives 0, offset 1024 gives 7169 % 251 = 141.
    return uint8_t((offset * 7u + (offset >> 10)) % 251u);
}

std::vector<uint8_t> shippedFlash() {
    std::vector<uint8_t> f(kFlashSize);
    for (uint32_t i = 0; i < kFlashSize; ++i)
        f[i] = shippedFlashByte(i);
    return f;
}

} // namespace cqsim
