#include "handlers/handlers.h"

namespace cqsim {

void op09Reset(HandlerContext& ctx) {
    auto& s = ctx.state;
    s.flow.errorLatch = 0;
    s.flow.fastMode = false;
    for (auto& d : s.documents)
        d.held = false;
    ++s.resets;
    ctx.ack();
}

} // namespace cqsim
