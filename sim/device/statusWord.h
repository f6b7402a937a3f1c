// The status word and its detail as command 2 subcode 0 answers them, from the device state.
#pragma once
#include "device/deviceState.h"

#include <cstdint>
#include <string>

namespace cqsim {

enum : uint16_t {
    kDocInFeeder = 0x1,
    kDocInTrack = 0x2,
    kCodeLineReady = 0x4,
    kIndorserComplete = 0x8,
    kImageReady = 0x10,
    kDocumentStopped = 0x20,
    kCodeLineError = 0x40,
    kCodeLineBadge = 0x80,
    kImageDecoReady = 0x400,
    kPocket1Warning = 0x1000,
    kPocket0Warning = 0x2000,
    kNotReady = 0x4000,
    kCqError = 0x8000,
};
// subst bits of a full pocket (with kCqError).
enum : uint16_t { kPocket0Full = 0x2000, kPocket1Full = 0x1000 };

struct StatusWord {
    uint16_t stat = 0;
    uint16_t subst = 0;
};

// What the device shows now (an override, when set, is shown as it is).
StatusWord currentStatus(const DeviceState& s, uint64_t now);
// "DOC_IN_FEEDER|CQ_ERROR" for the set bits, "0" for none.
std::string statusBitNames(uint16_t stat);

} // namespace cqsim
