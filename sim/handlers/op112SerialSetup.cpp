/*
 * Stores the serial set-up field by field and acknowledges it, whatever the values.
 */
#include "handlers/handlers.h"

#include <cstdio>

namespace cqsim {

void op112SerialSetup(HandlerContext& ctx) {
    const Command& c = ctx.cmd;
    auto& setup = ctx.state.parameters.serialSetup;
    setup.received = true;
    // The first two numbers are little-endian, the third big-endian: bytes 01 00 00 00 mean 1 here
    // but 0x01000000 there.
    setup.f = c.le32(0);
    setup.g = c.le32(4);
    setup.a = c.be32(8);
    setup.b = c.byteAt(12);
    setup.c = c.byteAt(13);
    setup.d = c.byteAt(14);
    setup.e = c.byteAt(15);
    char text[128];
    std::snprintf(text, sizeof text, "a=%u b=%u c=%u d=%u e=%u f=%u g=%u", setup.a, setup.b, setup.c, setup.d,
                  setup.e, setup.f, setup.g);
    ctx.field(text);
    // Only the first nonzero byte is reported, and it does not refuse the command.
    for (size_t i = 16; i < 28; ++i)
        if (c.byteAt(i)) {
            ctx.warn("param", "serial set-up byte " + std::to_string(i) + " is not zero");
            break;
        }
    ctx.ack();
}

} // namespace cqsim
