#include "handlers/handlers.h"

namespace cqsim {

// The late change: a flags byte, then the text. It changes the endorsement of the last started document
// while that one has not been printed yet.
void op33ModifyDocument(HandlerContext& ctx) {
    const Command& c = ctx.cmd;
    ctx.state.parameters.lastModify.assign(c.payload(), c.payload() + c.payloadSize());
    Endorsement e;
    uint8_t flags = c.byteAt(0);
    e.flagsForm = flags != 0;
    e.flags = uint8_t(flags & 0x7F);
    for (size_t i = 1; i < c.payloadSize() && c.payload()[i]; ++i)
        e.text += char(c.payload()[i]);
    ctx.field("flags=" + std::to_string(flags) + " text=\"" + e.text + "\"");
    ctx.flow.lateChange(e);
    ctx.ack();
}

} // namespace cqsim
