/*
 * Arms a generator source made from the command's parameter and payload, then acknowledges.
 */
#include "handlers/handlers.h"
#include "memory/generatorSource.h"

#include <memory>

namespace cqsim {

void op69TestGenerator(HandlerContext& ctx) {
    const Command& c = ctx.cmd;
    std::vector<uint8_t> data(c.payload(), c.payload() + c.payloadSize());
    // Logged before the next step, which moves data away and its size with it.
    ctx.field("param=" + std::to_string(c.param) + " bytes=" + std::to_string(data.size()));
    ctx.armSource(std::make_shared<GeneratorSource>(c.param, std::move(data)));
    ctx.ack();
}

} // namespace cqsim
