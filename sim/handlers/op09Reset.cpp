/*
 * Resets the flow, then counts the reset for the diagnostic status reply.
 */
#include "handlers/handlers.h"

namespace cqsim {

void op09Reset(HandlerContext& ctx) {
    ctx.flow.reset(ctx.now);
    ++ctx.state.resets;
    ctx.ack();
}

} // namespace cqsim
