/*
 * Answers a status command by its parameter: the status word, the diagnostic counters, the
 * hardware identity or the set-up. The counters are not kept as one running block; diagOf gathers
 * them at each request from the document records, the flash record and a few totals in the device
 * state.
 */
#include "device/identity.h"
#include "device/statusWord.h"
#include "handlers/handlers.h"

#include <cstdio>

namespace cqsim {
namespace {

DiagCounters diagOf(const DeviceState& s, uint64_t now) {
    DiagCounters c;
    // The clock runs in milliseconds and is cut to whole seconds: 61500 gives 61.
    c.uptimeS = uint32_t(now / 1000);
    c.resets = uint32_t(s.resets);
    c.lastErrorDetail = s.flow.errorLatch;
    // One document can raise several counters, for example fed, jammed and double-fed together.
    for (const auto& d : s.documents) {
        if (d.stageAt[size_t(Stage::Fed)]) ++c.fed;
        // Any pocket number other than 0 counts as pocket 1.
        if (d.pocketed) ++(d.pocket == 0 ? c.pocket0 : c.pocket1);
        if (d.jammed) ++c.jams;
        if (d.doubleFed) ++c.doubleFeeds;
        c.presentations += uint32_t(d.presentations);
    }
    c.codeLinesRead = uint32_t(s.codeLinesRead);
    c.codeLineErrors = uint32_t(s.codeLineErrors);
    for (const auto& r : s.firmware.record)
        if (r.kind == FlashRecordEntry::Kind::Write) ++c.flashWrites;
    return c;
}

} // namespace

void op02Status(HandlerContext& ctx) {
    auto& s = ctx.state;
    switch (ctx.cmd.param) {
    case 0: {
        StatusWord w = currentStatus(s, ctx.now);
        ++s.flow.statusPolls;
        char text[64];
        std::snprintf(text, sizeof text, "stat=0x%04X subst=0x%04X", w.stat, w.subst);
        ctx.field(text);
        // Both words go high byte first: 0x1234 is sent as 12 34.
        ctx.reply({uint8_t(w.stat >> 8), uint8_t(w.stat), uint8_t(w.subst >> 8), uint8_t(w.subst)});
        return;
    }
    case 1:
        ctx.field("diag");
        ctx.reply(diagReply(diagOf(s, ctx.now)));
        return;
    case 2:
        ctx.field("hardware");
        ctx.reply(hardwareReply(s.settings.device.identity));
        return;
    case 5:
        ctx.field("setup");
        ctx.reply(setupReply(s));
        return;
    default:
        ctx.warn("subcode", "status subcode " + std::to_string(ctx.cmd.param) + " has no reply");
    }
}

} // namespace cqsim
