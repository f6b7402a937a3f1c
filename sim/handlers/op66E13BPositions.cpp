/*
 * Builds a position table for the document's code line and arms it for a later read. With no
 * document it warns, but still arms a table for zero characters and acknowledges.
 */
#include "handlers/handlers.h"
#include "memory/codeLineBuffer.h"
#include "memory/e13bPositions.h"
#include "synth/codeLineGlyphs.h"

#include <memory>

namespace cqsim {

// Arms the character positions of the document the code-line queries refer to.
void op66E13BPositions(HandlerContext& ctx) {
    int n = ctx.flow.areaDocument();
    const DocumentRecord* d = ctx.state.document(n);
    const DocumentEntry* e = d ? ctx.state.entryOf(*d) : nullptr;
    if (!e) ctx.warn("noDocument", "character positions asked with no document");
    // Uses the line as the device reads it: a fault can empty it, and its length is capped at
    // kCodeLineMax.
    std::string line = e ? deviceCodeLine(*e) : std::string();
    ctx.field("doc=" + std::to_string(n) + " characters=" + std::to_string(line.size()));
    ctx.armSource(std::make_shared<BytesSource>("positions" + std::to_string(n), e13bPositions(line.size(), e ? codeLinePositions(*e) : std::vector<int>{})));
    ctx.ack();
}

} // namespace cqsim
