/*
 * Fallbacks for commands that cannot be carried out: both leave a warning, and only
 * unimplemented() can also send a refusal.
 */
#include "handlers/handlers.h"

namespace cqsim {

void unimplemented(HandlerContext& ctx) {
    ctx.warn("unimplemented", "command " + std::to_string(ctx.cmd.op) + " parameter " +
                                  std::to_string(ctx.cmd.param) + " (" + std::to_string(ctx.cmd.length) +
                                  " bytes) is not built yet; refused");
    // A command whose row has no acknowledge gets no answer here, just the warning.
    if (ctx.rowAcknowledges) ctx.answers.ack(ctx.cmd.op, kAckRefused);
}

void unknownOpcode(HandlerContext& ctx) {
    ctx.warn("unknownOpcode", "command " + std::to_string(ctx.cmd.op) + " is not a device command");
}

} // namespace cqsim
