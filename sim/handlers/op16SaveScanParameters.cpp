#include "handlers/handlers.h"

namespace cqsim {

// The current packet is saved; the acknowledge goes at once (the host reads it much later).
void op16SaveScanParameters(HandlerContext& ctx) {
    auto& p = ctx.state.parameters;
    if (!p.current.received) ctx.warn("packet", "scan parameters saved before any came");
    p.saved = p.current;
    ctx.ack();
}

} // namespace cqsim
