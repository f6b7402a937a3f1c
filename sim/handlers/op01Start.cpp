#include "handlers/handlers.h"

namespace cqsim {

// Feeds the next entry of the feeder, or refuses when the device cannot.
void op01Start(HandlerContext& ctx) {
    std::string why = ctx.flow.startRefusal();
    if (!why.empty()) {
        ctx.field("refused: " + why);
        ctx.refuse();
        return;
    }
    int n = ctx.flow.start(ctx.now);
    const DocumentRecord* d = ctx.state.document(n);
    ctx.field("doc=" + std::to_string(n) + (d && d->badge ? " badge" : "") +
              (d && d->feederJam ? " jams in the feeder" : "") + (ctx.state.flow.fastMode ? " fast" : ""));
    ctx.ack();
}

} // namespace cqsim
