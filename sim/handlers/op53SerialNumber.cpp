/*
 * Replies with the serial number built from the configured device identity.
 */
#include "device/identity.h"
#include "handlers/handlers.h"

namespace cqsim {

void op53SerialNumber(HandlerContext& ctx) {
    ctx.reply(serialNumberReply(ctx.state.settings.device.identity));
}

} // namespace cqsim
