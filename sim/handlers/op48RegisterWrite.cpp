/*
 * Stores one 16-bit big-endian value in a numbered register, then acknowledges.
 */
#include "handlers/handlers.h"

namespace cqsim {

void op48RegisterWrite(HandlerContext& ctx) {
    ctx.state.parameters.registers[ctx.cmd.be16(0)] = ctx.cmd.be16(2);
    ctx.ack();
}

} // namespace cqsim
