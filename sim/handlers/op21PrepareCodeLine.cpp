/*
 * Picks the code-line document through the flow, builds its badge or code-line buffer and arms it
 * for a bulk read. Preparing does not mark the line as read; that happens in op36BulkRead when the
 * buffer has been read to its end.
 */
#include "handlers/handlers.h"
#include "memory/codeLineBuffer.h"

#include <memory>

namespace cqsim {

// Arms the 256-byte buffer of the oldest code line (or badge) that is ready and unread.
void op21PrepareCodeLine(HandlerContext& ctx) {
    int n = ctx.flow.codeLineDocument();
    const DocumentRecord* d = ctx.state.document(n);
    const DocumentEntry* e = d ? ctx.state.entryOf(*d) : nullptr;
    if (!d || !e) {
        ctx.field("none ready");
        ctx.warn("noCodeLine", "code line prepared with none ready; zeros");
        ctx.armSource(
            std::make_shared<BytesSource>("codeline(none)", std::vector<uint8_t>(kCodeLineBuffer, 0)));
        ctx.ack();
        return;
    }
    // Set only when a document was found, so a prepare with none ready leaves the former number in
    // place.
    ctx.state.memory.codeLineDocument = n;
    if (d->badge) {
        ctx.field("doc=" + std::to_string(n) + " badge");
        // The role and document number tell the bulk read whose ready bits to clear.
        ctx.armSource(std::make_shared<BytesSource>("badge" + std::to_string(n), badgeBuffer(*e)),
                      SourceRole::Badge, n);
    } else {
        std::string line = deviceCodeLine(*e);
        ctx.field("doc=" + std::to_string(n) + " line=\"" + line + "\"");
        ctx.armSource(std::make_shared<BytesSource>("codeline" + std::to_string(n), codeLineBuffer(line)),
                      SourceRole::CodeLine, n);
    }
    ctx.ack();
}

} // namespace cqsim
