// Settings of the platform stand-ins: read from the environment, overridable in-process for tests.
#pragma once
#include <string>

namespace plat {

// CQ_TIME_SCALE    test time scale (integer factor, 1 = real time)
// CQ_SEM_PREFIX    prefix of every named semaphore
// CQ_DEVICE_ROOT   folder of the present scanners (USB stand-in)
// CQ_OS_VERSION    "nt4" selects the single-device-handle flavour of the USB driver
// CQ_GUI           "off": windows stay offscreen even where a display ($DISPLAY) is reachable
std::string setting(const char* name, const char* fallback = "");
// Whether windows may go on a screen: CQ_GUI is not "off" and DISPLAY names a display.
bool screenWanted();
// Overrides a setting for this process; a null value removes the override.
void setSetting(const char* name, const char* value);

} // namespace plat
