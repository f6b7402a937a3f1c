// The present devices under the device root, as the setup library stand-in lists them.
#pragma once
#include <string>
#include <vector>

namespace setupapi {

struct PresentDevice {
    std::string path;                     // folder of the device; the interface path when bulkInterface
    std::vector<std::string> hardwareIds; // most specific first
    bool bulkInterface = false;           // exposes an interface of the bulk driver's class
};

// Every folder of root that holds a hardware-ids file with at least one id, in the order of the folder names.
std::vector<PresentDevice> presentDevices(const std::string& root);

} // namespace setupapi
