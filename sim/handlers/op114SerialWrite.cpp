/*
 * Hands the payload to the serial peer without its trailing zero padding; zeros inside the text
 * stay.
 */
#include "handlers/handlers.h"

namespace cqsim {

void op114SerialWrite(HandlerContext& ctx) {
    const Command& c = ctx.cmd;
    std::string text(reinterpret_cast<const char*>(c.payload()), c.payloadSize());
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    ctx.field("text=\"" + text + "\"");
    ctx.state.parameters.serial.write(text);
    ctx.ack();
}

} // namespace cqsim
