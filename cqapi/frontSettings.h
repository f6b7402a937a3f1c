// The front library's start-up: its settings file cqapi.ini, its trace log and the names of the device
// libraries it may bind.
#pragma once
#include <string>

namespace cqapi {

struct FrontSettings {
    std::string settingsPath; // the cqapi.ini in use (it need not exist)
    int logSize = 2000;       // kilobytes
    int traceLevel = 0;
    std::string logName;
};

// The load steps: reads cqapi.ini from the current folder, else from the settings folder (the setting
// CQ_INI_FOLDER, by default the library's own folder), and opens the trace log when TRACELEVEL is above 0.
void frontStart();
// The unload step: closes the trace log.
void frontStop();
const FrontSettings& frontSettings();

// "cqdevstd.dll" and "cqaltstd.dll", unless the settings CQ_DEVICE_LIBRARY and CQ_OTHER_DEVICE_LIBRARY
// name others.
std::string deviceLibraryName();
std::string otherDeviceLibraryName();

} // namespace cqapi
