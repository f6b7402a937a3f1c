/*
 * Serves a data area of a document by building the area's bytes, then arming the requested piece
 * as the source for a later bulk read. Unknown areas, missing documents and badges do not refuse
 * the command: they warn or pass on empty inputs, and the piece is armed and acknowledged all the
 * same.
 */
#include "handlers/handlers.h"
#include "device/imageMemory.h"
#include "memory/dataAreas.h"

#include <algorithm>
#include <memory>

namespace cqsim {

// Arms a piece of a data area of the document the code-line queries refer to.
void op04ReadData(HandlerContext& ctx) {
    int area = ctx.cmd.param;
    uint32_t offset = ctx.cmd.be32(0), length = ctx.cmd.be32(4);
    int n = ctx.flow.areaDocument();
    ctx.field("area=" + std::to_string(area) + " offset=" + std::to_string(offset) +
              " length=" + std::to_string(length) + " doc=" + std::to_string(n));
    std::vector<uint8_t> bytes;
    if (!knownDataArea(area)) {
        ctx.warn("area", "data area " + std::to_string(area) + " does not exist; zeros");
    } else {
        DocumentRecord* d = ctx.state.document(n);
        AreaInputs in;
        if (!d) {
            ctx.warn("noDocument", "data area " + std::to_string(area) + " with no code-line document");
        } else if (!d->badge) {
            in.entry = ctx.state.entryOf(*d);
            bool made = false;
            // Areas from 43 up, except 47, ask for the waveform to be made if need be; the others
            // take what the record already holds, which may be none.
            auto wave = area >= 43 && area != 47 ? documentWaveform(ctx.state, *d, &made) : d->waveform;
            // Warnings are passed on only when this call made the waveform, so later reads do not
            // repeat them.
            if (made)
                for (const std::string& w : wave->warnings)
                    ctx.warn("stack", "document " + std::to_string(n) + ": " + w);
            in.waveform = wave.get();
            if (area == 42) in.front = documentSide(ctx.state, *d, 0);
        }
        bytes = dataArea(area, in);
        // The sum is widened to 64 bits; in 32 bits, offset 0xFFFFFFFF plus length 1 would wrap to
        // 0 and pass the test.
        if (uint64_t(offset) + length > bytes.size())
            ctx.warn("area", "data area " + std::to_string(area) + " holds " + std::to_string(bytes.size()) +
                                 " bytes; " + std::to_string(offset) + "+" + std::to_string(length) +
                                 " reads past its end (zeros)");
    }
    ctx.armSource(std::make_shared<AreaPiece>(area, std::move(bytes), offset, length));
    ctx.ack();
}

} // namespace cqsim
