#include "handlers/handlers.h"

namespace cqsim {
namespace {

std::string textOf(const uint8_t* p, size_t n) {
    std::string t;
    for (size_t i = 0; i < n && p[i]; ++i)
        t += char(p[i]);
    return t;
}

} // namespace

void op06ParameterBlock(HandlerContext& ctx) {
    int sub = ctx.cmd.param;
    size_t n = ctx.cmd.payloadSize();
    ctx.field("sub=" + std::to_string(sub) + " bytes=" + std::to_string(n));
    auto& id = ctx.state.settings.device.identity;
    if ((sub == '0' || sub == '1') && n == 32) {
        std::string text = textOf(ctx.cmd.payload(), n);
        ctx.state.parameters.blocks[sub].assign(ctx.cmd.payload(), ctx.cmd.payload() + n);
        if (sub == '0') {
            id.serialNumber = text;
            id.serialNone = false;
            ctx.field("serial=\"" + text + "\"");
        } else {
            id.boardNumber = text;
            ctx.field("board=\"" + text + "\"");
        }
        ctx.ack();
        return;
    }
    unimplemented(ctx);
}

} // namespace cqsim
