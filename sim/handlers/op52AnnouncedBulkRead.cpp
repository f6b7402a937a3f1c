/*
 * Answers with bulk bytes alone: a zero count sends nothing, a capture that was not taken or does
 * not exist is sent as zeros, and otherwise the stored capture goes out from offset 0.
 */
#include "handlers/handlers.h"
#include "memory/calibrationData.h"

#include <memory>

namespace cqsim {

// The announced read of a dark capture: count bytes on the bulk pipe at once, no acknowledge.
void op52AnnouncedBulkRead(HandlerContext& ctx) {
    uint32_t count = ctx.cmd.be16(0);
    int a = ctx.cmd.byteAt(2);
    auto& m = ctx.state.memory;
    if (count == 0) return;
    if (!m.darkArmed || a > 1) {
        ctx.warn("noSource", a > 1 ? "dark capture " + std::to_string(a) + " does not exist; zeros"
                                   : "dark capture read before command 51; zeros");
        ctx.bulk(std::make_shared<ZeroSource>("no capture"), 0, count);
        return;
    }
    // A wrong count only warns. BytesSource pads a read beyond 27648 bytes with zeros, and a
    // shorter one gets the first bytes.
    if (count != kDarkCapture)
        ctx.warn("countBeyondSource", "dark capture read of " + std::to_string(count) + " bytes; it holds " +
                                          std::to_string(kDarkCapture));
    ctx.field(a == 0 ? "front capture" : "back capture");
    ctx.bulk(std::make_shared<BytesSource>(a == 0 ? "dark(front)" : "dark(back)", m.darkCaptures[a]), 0,
             count);
}

} // namespace cqsim
