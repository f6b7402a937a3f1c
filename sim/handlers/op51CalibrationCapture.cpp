#include "handlers/handlers.h"
#include "memory/calibrationData.h"

namespace cqsim {

// Takes the two dark captures that command 52 then reads (front with a = 0, back with a = 1).
void op51CalibrationCapture(HandlerContext& ctx) {
    auto& m = ctx.state.memory;
    CalibrationData calibration(ctx.state.settings.calibration);
    for (int side = 0; side < 2; ++side)
        m.darkCaptures[side] = calibration.darkCapture(side);
    m.darkArmed = true;
    ctx.ack();
}

} // namespace cqsim
