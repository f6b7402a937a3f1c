/*
 * Ends fast mode; acknowledged even when it was not on.
 */
#include "handlers/handlers.h"

namespace cqsim {

void op35StopFastMode(HandlerContext& ctx) {
    ctx.field(ctx.state.flow.fastMode ? "fast mode ends" : "not in fast mode");
    ctx.flow.stopFastMode();
    ctx.ack();
}

} // namespace cqsim
