/*
 * Replies with the document's length as a big-endian count in the host's units, or 0 when there is
 * no document.
 */
#include "handlers/handlers.h"

#include <cmath>

namespace cqsim {
namespace {

// The smallest count whose count x 0.409, truncated as the host computes it, gives mm.
uint32_t countFor(uint32_t mm) {
    // Starts slightly below the estimate and climbs, so rounding cannot skip the smallest count.
    // For 100 mm: 244 drops to 242, and 245 is the first to give 100 (100.205).
    uint32_t c = uint32_t(mm / 0.409);
    c = c > 2 ? c - 2 : 0;
    while (uint32_t(c * 0.409) < mm)
        ++c;
    return c;
}

} // namespace

void op34DocumentLength(HandlerContext& ctx) {
    int n = ctx.flow.lengthDocument();
    const DocumentRecord* d = ctx.state.document(n);
    const DocumentEntry* e = d ? ctx.state.entryOf(*d) : nullptr;
    uint32_t count = 0;
    if (!e) {
        ctx.warn("noDocument", "document length asked with no document; 0");
    } else {
        // The width stands in when the entry gives no length.
        uint32_t mm = uint32_t(std::floor(e->lengthMM.value_or(e->widthMM)));
        count = countFor(mm);
        ctx.field("doc=" + std::to_string(n) + " mm=" + std::to_string(mm));
    }
    ctx.field("count=" + std::to_string(count));
    ctx.reply({uint8_t(count >> 24), uint8_t(count >> 16), uint8_t(count >> 8), uint8_t(count)});
}

} // namespace cqsim
