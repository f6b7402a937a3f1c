#include "handlers/handlers.h"

#include <algorithm>
#include <memory>

namespace cqsim {
namespace {

// A band block: served by running position; block 0 starts the band over and is always a full block.
void bandBlock(HandlerContext& ctx) {
    int block = ctx.cmd.param;
    uint32_t count = ctx.cmd.be32(0);
    ctx.field("block=" + std::to_string(block) + " count=" + std::to_string(count));
    auto& b = ctx.state.memory.band;
    if (!b.synthetic) {
        ctx.warn("band", "band block " + std::to_string(block) + " with no band ready");
        ctx.bulk(std::make_shared<ZeroSource>("no band"), 0, count);
        return;
    }
    uint64_t total = b.synthetic->total();
    if (block == 0) {
        b.position = 0;
        b.nextBlock = 0;
        b.active = true;
    } else if (!b.active) {
        ctx.warn("band", "band block " + std::to_string(block) + " after the band was read to its end");
    }
    uint64_t left = b.position < total ? total - b.position : 0;
    uint64_t expectedCount = block == 0 ? kBandBlock : std::min<uint64_t>(kBandBlock, left);
    int expectedBlock = block == 0 ? 0 : (left < kBandBlock ? kLastBandBlock : b.nextBlock);
    if (b.active && block != expectedBlock)
        ctx.warn("band", "band block " + std::to_string(block) + " where block " +
                             std::to_string(expectedBlock) + " was due");
    if (b.active && count != expectedCount)
        ctx.warn("band", "band block " + std::to_string(block) + " asks " + std::to_string(count) +
                             " bytes, " + std::to_string(expectedCount) + " are due");
    ctx.bulk(b.synthetic, b.position, count);
    b.position += count;
    b.nextBlock = block == kLastBandBlock ? kLastBandBlock : block + 1;
    if (b.position >= b.synthetic->size() || block == kLastBandBlock) b.active = false;
}

} // namespace

void op38Window(HandlerContext& ctx) {
    if (ctx.cmd.length == 8) {
        bandBlock(ctx);
        return;
    }
    // The window request (16 bytes): not built yet.
    ctx.rowAcknowledges = true;
    unimplemented(ctx);
}

} // namespace cqsim
