/*
 * Turns the selectors 1, 2, 4 and 8 into the codes two of the device library states expect, and
 * leaves the selector alone in any other state.
 */
#include "cameraTranslation.h"
#include "deviceBinding.h"

namespace cqapi {

int translateCamera(int camera, CameraUse use) {
    // Read once, so the check here and the choice for selector 2 rest on the same state.
    int state = deviceLibState();
    if (state != kStandardTorven && state != kStandard) return camera;
    switch (camera) {
    case 1:
        return 0x202;
    case 2:
        // The only selector whose code depends on the use: 2 becomes 0x602 for SecondImage under
        // kStandard, but 0x210 for FrontGreen, and 0x210 for both uses under kStandardTorven.
        return state == kStandard && use == CameraUse::SecondImage ? 0x602 : 0x210;
    case 4:
        return 0x220;
    case 8:
        return 0x240;
    // Other values pass unchanged, including combinations such as 3 and codes already translated,
    // so translating 0x210 again still gives 0x210.
    default:
        return camera;
    }
}

} // namespace cqapi
