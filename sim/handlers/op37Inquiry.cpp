/*
 * Replies with the device identity, including serial or board numbers set by op06ParameterBlock.
 */
#include "device/identity.h"
#include "handlers/handlers.h"

namespace cqsim {

void op37Inquiry(HandlerContext& ctx) {
    ctx.reply(inquiryReply(ctx.state.settings.device.identity));
}

} // namespace cqsim
