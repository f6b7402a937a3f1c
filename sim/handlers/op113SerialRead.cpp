/*
 * Replies with the serial peer's text in a zero-filled buffer of fixed size, whose last byte is
 * kept out of the text.
 */
#include "device/identity.h"
#include "handlers/handlers.h"

namespace cqsim {

void op113SerialRead(HandlerContext& ctx) {
    std::string text = ctx.state.parameters.serial.read();
    ctx.field("text=\"" + text + "\"");
    std::vector<uint8_t> r(SerialPeer::kReadSize, 0);
    putText(r, 0, SerialPeer::kReadSize - 1, text);
    ctx.reply(std::move(r));
}

} // namespace cqsim
