/*
 * Sends the next bytes of the armed source and advances its position, so successive reads continue
 * where the last one stopped. Problems such as a missing source or a count past the end bring
 * warnings, yet the full count is still requested from the bulk channel.
 */
#include "device/imageMemory.h"
#include "handlers/handlers.h"

#include <memory>

namespace cqsim {

void op36BulkRead(HandlerContext& ctx) {
    uint64_t count = ctx.cmd.be32(0);
    ctx.field("count=" + std::to_string(count));
    if (count == 0) return; // nothing to send
    auto& m = ctx.state.memory;
    if (!m.source) {
        ctx.warn("noSource", "bulk read of " + std::to_string(count) + " bytes with no source armed");
        ctx.bulk(std::make_shared<ZeroSource>("nothing"), 0, count);
        return;
    }
    uint64_t size = m.source->size();
    // An unbounded source has no end to check against.
    if (size != BulkSource::kUnbounded && m.sourcePosition + count > size)
        ctx.warn("countBeyondSource", "bulk read of " + std::to_string(count) + " bytes at " +
                                          std::to_string(m.sourcePosition) + " of " + m.source->name() +
                                          " holding " + std::to_string(size));
    if (auto* mem = dynamic_cast<const MemorySource*>(m.source.get())) {
        // The position counts bytes while addresses count pixels: at 2 pixels per byte, position
        // 100 lies 200 past the start address.
        uint64_t from = uint64_t(mem->address()) + m.sourcePosition * mem->pixelsPerByte();
        for (const auto& problem : readProblems(from, count * mem->pixelsPerByte(), mem->view()))
            ctx.warn("memory", problem);
        noteAreaZeroRead(ctx.state, *mem);
    }
    ctx.field("source=" + m.source->name() + "+" + std::to_string(m.sourcePosition));
    // Queued with the old position, so the advance has to come after it.
    ctx.bulk(m.source, m.sourcePosition, count);
    m.sourcePosition += count;
    m.readPointer += count;
    m.sourceRead = true;
    // A code-line or badge buffer read to its end clears its document's ready bits.
    if (size != BulkSource::kUnbounded && m.sourcePosition >= size) {
        // The role decides what finishing means, and it is dropped afterwards so that a further
        // read past the end does not report the same document twice.
        if (m.sourceRole == SourceRole::CodeLine) ctx.flow.codeLineRead(m.sourceDocument);
        if (m.sourceRole == SourceRole::Badge) ctx.flow.badgeRead(m.sourceDocument);
        if (m.sourceRole == SourceRole::Gains && ctx.state.flow.busyUntil == UINT64_MAX)
            ctx.state.flow.busyUntil = 0; // ready once the host has its gains
        m.sourceRole = SourceRole::Other;
    }
}

} // namespace cqsim
