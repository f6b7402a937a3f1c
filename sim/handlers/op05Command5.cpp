#include "handlers/handlers.h"

namespace cqsim {

// No host sends it; the device records it.
void op05Command5(HandlerContext& ctx) {
    ctx.state.parameters.command5.assign(ctx.cmd.payload(), ctx.cmd.payload() + ctx.cmd.payloadSize());
    ctx.ack();
}

} // namespace cqsim
