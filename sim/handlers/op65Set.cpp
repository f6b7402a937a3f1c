/*
 * Counts the set command and acknowledges with the configured value, cut to eight bits.
 */
#include "handlers/handlers.h"

namespace cqsim {

void op65Set(HandlerContext& ctx) {
    ++ctx.state.setCommands;
    ctx.ack(uint8_t(ctx.state.settings.device.setAckValue));
}

} // namespace cqsim
