// Reads the simulator's configuration INI: [Device], [Timing], [Transport], [Calibration] and [Faults]
// (F1=..., F2=..., fault texts). A Preset in [Device] applies first, so the keys beside it refine it.
// An unknown section or key, or a bad value, is a configuration error.
#pragma once
#include "device/deviceSettings.h"

#include <string>
#include <vector>

namespace cqsim {

// Applies the text on top of settings; false when it held errors (listed; every good key still applies).
bool readConfigText(const std::string& text, SimSettings& settings, std::vector<std::string>& errors);
bool readConfigFile(const std::string& path, SimSettings& settings, std::vector<std::string>& errors);

} // namespace cqsim
