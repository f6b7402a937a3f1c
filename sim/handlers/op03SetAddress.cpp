/*
 * Points the device at a memory address and arms a source that the next bulk read takes its bytes
 * from. The mode goes to the flow first, then the address registers are set, and only then is the
 * memory view taken, so it reflects whatever the flow changed.
 */
#include "device/imageMemory.h"
#include "handlers/handlers.h"

#include <cstdio>
#include <memory>

namespace cqsim {

void op03SetAddress(HandlerContext& ctx) {
    int mode = ctx.cmd.param;
    uint32_t address = ctx.cmd.be32(0);
    MemoryLayout layout = ctx.memoryLayout();
    char text[96];
    std::snprintf(text, sizeof text, "mode=%d addr=0x%07X area=%s", mode, address,
                  regionName(regionOf(address, layout)));
    ctx.field(text);
    // An unlisted mode only brings a warning; it is still passed on and acknowledged.
    if (mode != 0 && mode != 1 && mode != 2 && mode != 3 && mode != 64 && mode != 128)
        ctx.warn("param", "set-address mode " + std::to_string(mode) + " is not 0, 1, 2, 3, 64 or 128");
    // The mode tells the device which document the host means (presents it, takes its images, releases it).
    if (int n = ctx.flow.setAddress(mode, ctx.now)) ctx.field("doc=" + std::to_string(n));
    auto& m = ctx.state.memory;
    m.address = address;
    m.addressMode = mode;
    m.readPointer = address;
    auto source = std::make_shared<MemorySource>(address, memoryView(ctx.state, mode));
    if (source->view().layout.configuration == 1 && !source->view().legacy && source->view().document)
        ctx.field(source->view().areaZeroSide ? "area0=back" : "area0=front");
    // The source is moved away here, so its view has to be examined before this line.
    ctx.armSource(std::move(source));
    ctx.ack();
}

} // namespace cqsim
