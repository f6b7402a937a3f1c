// The image selector of the application as the bound device library reads it.
#pragma once

namespace cqapi {

enum class CameraUse {
    SecondImage, // cqsImageSetup, cqsQuality, cqsImageNameFormat: 2 is the front's second image
    FrontGreen,  // cqsImageDirectory, cqsBinarizationSetup: 2 is the front green image
};

int translateCamera(int camera, CameraUse use);

} // namespace cqapi
