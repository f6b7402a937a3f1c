/*
 * Replies with the board number built from the configured device identity.
 */
#include "device/identity.h"
#include "handlers/handlers.h"

namespace cqsim {

void op70BoardNumber(HandlerContext& ctx) {
    ctx.reply(boardNumberReply(ctx.state.settings.device.identity));
}

} // namespace cqsim
