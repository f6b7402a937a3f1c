/*
 * Carries out erases and writes on the flash image held in the firmware group. The image, a
 * written mark per byte and an erased mark per sector work together: an erase resets the first two
 * and sets the third, and a write checks the marks before it ANDs its data in. Refused operations
 * count as outside and leave no record entry.
 */
#include "device/flashModel.h"

#include <cstdio>

namespace cqsim {
namespace {

std::string hex(uint32_t v) {
    char t[16];
    std::snprintf(t, sizeof t, "0x%05X", v);
    return t;
}

void addProblem(std::string& to, const std::string& text) {
    if (!to.empty()) to += "; ";
    to += text;
}

} // namespace

FlashResult eraseSector(FirmwareGroup& fw, int number, uint64_t now) {
    FlashResult r;
    const FlashSector* s = flashSector(number);
    if (!s) {
        ++fw.counts.outside;
        r.problem = "erase of sector " + std::to_string(number) + ", which the flash does not have";
        return r;
    }
    // Addresses are absolute, but flash and written are indexed from kFlashBase: sector 4 at
    // 0x90000 starts at index 0x10000.
    uint32_t at = s->address - kFlashBase;
    for (uint32_t i = 0; i < s->size; ++i) {
        fw.flash[at + i] = 0xFF;
        fw.written[at + i] = 0;
    }
    fw.erased[size_t(number)] = true;
    ++fw.counts.erases;
    fw.record.push_back({FlashRecordEntry::Kind::Erase, s->address, s->size, true, now});
    r.done = true;
    return r;
}

FlashResult writeFlash(FirmwareGroup& fw, uint32_t address, const uint8_t* data, size_t count, uint64_t now) {
    FlashResult r;
    // The count is tested before it is subtracted, so kFlashSize - count cannot wrap. At 0xFFFFF
    // one byte passes and two are refused.
    if (address < kFlashBase || count > kFlashSize || address - kFlashBase > kFlashSize - count) {
        ++fw.counts.outside;
        r.problem = "write of " + std::to_string(count) + " bytes at " + hex(address) + " outside the flash";
        return r;
    }
    const uint32_t end = address + uint32_t(count);
    const FlashSector* first = flashSectorAt(address);
    // An empty write just past the last byte passes the range check with first null; count > 0
    // keeps it from counting as crossing, so first is not dereferenced below.
    bool unerased = false, overwritten = false, crossing = count > 0 && flashSectorAt(end - 1) != first;
    for (uint32_t a = address; a < end; ++a) {
        uint32_t i = a - kFlashBase;
        if (!fw.erased[size_t(flashSectorAt(a)->number)]) unerased = true;
        if (fw.written[i]) overwritten = true;
        // Over an erased 0xFF the data lands unchanged; 0xF0 written over 0x0F leaves 0x00.
        fw.flash[i] &= data[a - address];
        fw.written[i] = 1;
    }
    ++fw.counts.writes;
    std::string where = "write at " + hex(address);
    // The flags cover the whole write, so each counter rises at most once per call, while one
    // write can report several problems.
    if (unerased) {
        ++fw.counts.unerased;
        addProblem(r.problem, where + " into a sector not erased");
    }
    if (overwritten) {
        ++fw.counts.overwritten;
        addProblem(r.problem, where + " over bytes already written since the erase");
    }
    if (crossing) {
        ++fw.counts.crossing;
        addProblem(r.problem, where + " across the end of sector " + std::to_string(first->number));
    }
    fw.record.push_back({FlashRecordEntry::Kind::Write, address, uint32_t(count), r.problem.empty(), now});
    r.done = true;
    return r;
}

void addFlashCounters(const FirmwareGroup& fw, Counters& c) {
    c.flashErases = fw.counts.erases;
    c.flashWrites = fw.counts.writes;
    c.flashUnerased = fw.counts.unerased;
    c.flashCrossing = fw.counts.crossing;
    c.flashOverwritten = fw.counts.overwritten;
    c.flashOutside = fw.counts.outside;
}

} // namespace cqsim
