#include "handlers/handlers.h"
#include "memory/calibrationData.h"

#include <memory>

namespace cqsim {

// Arms the calibration block the host computes its gains from.
void op49GainTables(HandlerContext& ctx) {
    if (!(ctx.state.settings.device.identity.capabilities & kCapOcrCamera))
        ctx.warn("capability", "gain tables asked of a device without the OCR camera");
    CalibrationData calibration(ctx.state.settings.calibration);
    ctx.armSource(std::make_shared<BytesSource>("gains", calibration.calibrationBlock()), SourceRole::Gains);
    ctx.ack();
}

} // namespace cqsim
