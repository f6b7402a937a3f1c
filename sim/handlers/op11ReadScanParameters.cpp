#include "handlers/handlers.h"

namespace cqsim {

// The first 28 bytes of the current packet as it came (zeros before the first one).
void op11ReadScanParameters(HandlerContext& ctx) {
    const auto& b = ctx.state.parameters.current.bytes;
    ctx.reply(std::vector<uint8_t>(b.begin(), b.begin() + 28));
}

} // namespace cqsim
