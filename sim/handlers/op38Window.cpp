#include "device/imageMemory.h"
#include "handlers/handlers.h"
#include "memory/windowSource.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace cqsim {
namespace {

// A band block: served by running position; block 0 starts a band over (the armed one, else the band of
// the oldest deco-ready document whose band is unread) and is always a full block.
void bandBlock(HandlerContext& ctx) {
    int block = ctx.cmd.param;
    uint32_t count = ctx.cmd.be32(0);
    ctx.field("block=" + std::to_string(block) + " count=" + std::to_string(count));
    auto& b = ctx.state.memory.band;
    if (block == 0) {
        b.reading.reset();
        b.document = 0;
        if (b.synthetic) {
            b.reading = b.synthetic;
        } else if (DocumentRecord* d = ctx.state.document(ctx.flow.bandDocument())) {
            b.reading = documentBand(ctx.state, *d);
            b.document = d->number;
            ctx.field("doc=" + std::to_string(d->number));
        }
        b.position = 0;
        b.nextBlock = 0;
        b.active = b.reading != nullptr;
    }
    if (!b.reading) {
        ctx.warn("band", "band block " + std::to_string(block) + " with no band ready");
        ctx.bulk(std::make_shared<ZeroSource>("no band"), 0, count);
        return;
    }
    uint64_t total = b.reading->total();
    if (block != 0 && !b.active)
        ctx.warn("band", "band block " + std::to_string(block) + " after the band was read to its end");
    uint64_t left = b.position < total ? total - b.position : 0;
    uint64_t expectedCount = block == 0 ? kBandBlock : std::min<uint64_t>(kBandBlock, left);
    int expectedBlock = block == 0 ? 0 : (left < kBandBlock ? kLastBandBlock : b.nextBlock);
    if (b.active && block != expectedBlock)
        ctx.warn("band", "band block " + std::to_string(block) + " where block " +
                             std::to_string(expectedBlock) + " was due");
    if (b.active && count != expectedCount)
        ctx.warn("band", "band block " + std::to_string(block) + " asks " + std::to_string(count) +
                             " bytes, " + std::to_string(expectedCount) + " are due");
    ctx.bulk(b.reading, b.position, count);
    b.position += count;
    b.nextBlock = block == kLastBandBlock ? kLastBandBlock : block + 1;
    if (b.active && (b.position >= b.reading->size() || block == kLastBandBlock)) {
        b.active = false;
        if (b.document) ctx.flow.bandRead(b.document);
    }
}

// A window request: address, flag, 0, BOTTOMROW, HEIGHTROW, STARTCOLUMN. Flag 1 presents the next
// document past its deco stage; the window then comes from the presented document's front.
void windowRequest(HandlerContext& ctx) {
    const Command& c = ctx.cmd;
    uint32_t address = c.be32(0);
    int flag = c.byteAt(4);
    uint32_t bottom = c.be16(6), height = c.be16(8), start = c.be16(10);
    char text[120];
    std::snprintf(text, sizeof text, "addr=0x%07X flag=%d bottom=%u height=%u start=%u", address, flag,
                  bottom, height, start);
    ctx.field(text);
    ctx.rowAcknowledges = true;
    if (flag != c.param)
        ctx.warn("param",
                 "window flag " + std::to_string(flag) + " beside parameter " + std::to_string(c.param));
    if (c.byteAt(5) != 0) ctx.warn("param", "window byte 5 is not zero");
    if (ctx.state.settings.device.refuseWindows) {
        ctx.field("refused");
        ctx.refuse();
        return;
    }
    if (flag == 1) ctx.flow.windowPresent(ctx.now);
    DocumentRecord* d = ctx.state.document(ctx.flow.presentedDocument());
    SideImagePtr front;
    int channel = 0;
    double linesPerInch = 200;
    if (!d || d->badge) {
        ctx.warn("noDocument", "window request with no document presented: the track");
    } else {
        ctx.field("doc=" + std::to_string(d->number));
        front = documentSide(ctx.state, *d, 0);
        // The legacy mode's colour windows pick their plane by address; the new mode's grey ones take the
        // front's light.
        bool planes = d->packet.legacyLights() || address >= 0x200000;
        channel = planes ? int((address >> 21) % 3) : std::min(d->packet.light(0), 2);
        // The legacy mode's planes come at 133/400 of the line rate, its windows alike.
        if (d->packet.legacyLights()) linesPerInch = 200.0 * 133 / 400;
    }
    if (height == 0) ctx.warn("param", "window of no rows");
    ctx.armSource(std::make_shared<WindowSource>(front, channel, bottom, height, start, linesPerInch));
    ctx.ack();
}

} // namespace

void op38Window(HandlerContext& ctx) {
    if (ctx.cmd.length == 8)
        bandBlock(ctx);
    else
        windowRequest(ctx);
}

} // namespace cqsim
