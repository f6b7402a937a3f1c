// The loader: enter it (the device leaves the bus and comes back as the loader), erase a sector, write a
// block, take an identification text, and start the application (the device leaves and comes back as it).
// The flash is only programmed in the loader and never while an erase or a write keeps it busy.
#include "device/flashModel.h"
#include "handlers/handlers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace cqsim {
namespace {

enum : uint8_t { kEnter = 0x20, kErase = 0x30, kWrite = 0x40, kRun = 0x50, kIdentification = 0x60 };
constexpr size_t kIdentificationSize = 20;

std::string printable(const uint8_t* p, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += p[i] >= 0x20 && p[i] < 0x7F ? char(p[i]) : '.';
    return s;
}

// Refuses a flash command outside the loader or while the flash is busy; true when it may go on.
bool flashReady(HandlerContext& ctx, const char* what) {
    const auto& s = ctx.state;
    if (!s.firmware.loaderMode) {
        ctx.warn("loaderCommand", std::string(what) + " outside the loader; refused");
        ctx.refuse();
        return false;
    }
    if (s.firmware.flashBusyUntil > ctx.now) {
        ctx.warn("flashBusy", std::string(what) + " while the flash is busy for another " +
                                  std::to_string(s.firmware.flashBusyUntil - ctx.now) + " ms; refused");
        ctx.refuse();
        return false;
    }
    return true;
}

// The flash works for ms after the command; the status shows NOT_READY meanwhile.
void busy(HandlerContext& ctx, int64_t ms) {
    uint64_t until = ctx.now + uint64_t(ms);
    ctx.state.firmware.flashBusyUntil = until;
    ctx.state.flow.busyUntil = std::max(ctx.state.flow.busyUntil, until);
}

void erase(HandlerContext& ctx) {
    int sector = ctx.cmd.be16(0);
    ctx.field("erase sector=" + std::to_string(sector));
    if (!flashReady(ctx, "erase")) return;
    FlashResult r = eraseSector(ctx.state.firmware, sector, ctx.now);
    if (!r.problem.empty()) ctx.warn("flash", r.problem);
    if (!r.done) {
        ctx.refuse();
        return;
    }
    busy(ctx, ctx.state.settings.timing.eraseBusyMs);
    ctx.ack();
}

void write(HandlerContext& ctx) {
    uint32_t address = ctx.cmd.be32(0);
    char text[32];
    std::snprintf(text, sizeof text, "write addr=0x%05X", address);
    ctx.field(text);
    if (!flashReady(ctx, "write")) return;
    FlashResult r = writeFlash(ctx.state.firmware, address, ctx.cmd.payload() + 4, kFlashBlock, ctx.now);
    if (!r.problem.empty()) ctx.warn("flash", r.problem);
    if (!r.done) {
        ctx.refuse();
        return;
    }
    busy(ctx, ctx.state.settings.timing.writeBusyMs);
    ctx.ack();
}

void identification(HandlerContext& ctx) {
    const uint8_t* p = ctx.cmd.payload();
    size_t n = strnlen(reinterpret_cast<const char*>(p), kIdentificationSize);
    size_t zeros = 0;
    for (size_t i = 0; i < kIdentificationSize; ++i)
        zeros += p[i] == 0;
    ctx.state.firmware.loaderId.assign(reinterpret_cast<const char*>(p), n);
    ctx.field("id=\"" + printable(p, n) + "\" zeros=" + std::to_string(zeros));
    ctx.ack();
}

} // namespace

void op32Loader(HandlerContext& ctx) {
    auto& fw = ctx.state.firmware;
    const auto& t = ctx.state.settings.timing;
    switch (ctx.cmd.param) {
    case kEnter:
        ctx.field("enter");
        ctx.ack();
        fw.trip = BusTrip{t.loaderLeaveMs, t.loaderAwayMs, true};
        return;
    case kErase:
        erase(ctx);
        return;
    case kWrite:
        write(ctx);
        return;
    case kRun:
        ctx.field("run");
        ctx.ack();
        fw.trip = BusTrip{t.runLeaveMs, t.runAwayMs, false};
        return;
    case kIdentification:
        identification(ctx);
        return;
    }
    // The length rule lets no other parameter through.
    ctx.warn("param", "loader parameter " + std::to_string(ctx.cmd.param));
}

} // namespace cqsim
