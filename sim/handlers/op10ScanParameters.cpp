#include "handlers/handlers.h"

#include <algorithm>

namespace cqsim {

// The packet becomes current; a document waiting for a restart takes its pocket and endorsement.
void op10ScanParameters(HandlerContext& ctx) {
    auto& p = ctx.state.parameters.current;
    std::copy_n(ctx.cmd.payload(), kPacketSize, p.bytes.begin());
    p.received = true;
    p.decoded = decodePacket(p.bytes);
    ctx.field(describePacket(p.decoded));
    for (const auto& problem : packetProblems(p.decoded))
        ctx.warn("packet", problem);
    if (!p.decoded.endorsement.empty() && !(ctx.state.settings.device.identity.capabilities & kCapEndorser))
        ctx.warn("endorser", "an endorsement text for a device without the endorser");
    ctx.flow.packetArrived(ctx.now);
    ctx.ack();
}

} // namespace cqsim
