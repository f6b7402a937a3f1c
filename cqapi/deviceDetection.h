// Detection of a supported scanner among the present USB devices.
#pragma once

namespace cqapi {

// The code of the first supported vendor among the first 20 recorded "USB\V..." hardware ids, or 0
// (also when the devices cannot be listed). The setup library must be loaded.
int findScannerVendor();

} // namespace cqapi
