/*
 * Reads the start-up settings into one shared FrontSettings object and opens the trace log they
 * describe. frontStart picks the file, corrects the values and opens the log, and only then traces
 * what it found, so that complaints about a refused file or a bad size come after LFOpen. The
 * library names are looked up separately on each call and do not depend on frontStart.
 */
#include "frontSettings.h"
#include "cqlf.h"
#include "lfFormat.h"
#include "trace.h"

#include "plat/ini.h"
#include "plat/module.h"
#include "plat/path.h"
#include "plat/settings.h"

#include <cstdio>

namespace cqapi {
namespace {

constexpr int kDefaultLogSize = 2000;
constexpr float kSessionVersion = 1.02f;
constexpr size_t kMaxPath = 4096;

FrontSettings& settings() {
    static auto* s = new FrontSettings;
    return *s;
}

// Existing means that it can be opened for reading, so an unreadable cqapi.ini in the current
// folder sends frontStart to the other folder.
bool fileExists(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

} // namespace

const FrontSettings& frontSettings() {
    return settings();
}

std::string deviceLibraryName() {
    return plat::setting("CQ_DEVICE_LIBRARY", "cqdevstd.dll");
}

std::string otherDeviceLibraryName() {
    return plat::setting("CQ_OTHER_DEVICE_LIBRARY", "cqaltstd.dll");
}

void frontStart() {
    FrontSettings& s = settings();
    s = FrontSettings{};
    s.settingsPath = plat::path::join(plat::currentFolder(), "cqapi.ini");
    if (!fileExists(s.settingsPath))
        s.settingsPath =
            plat::path::join(plat::setting("CQ_INI_FOLDER", plat::ownFolder().c_str()), "cqapi.ini");
    plat::ini::ReadResult read = plat::ini::ReadResult::Read;
    plat::ini::File ini = plat::ini::File::load(s.settingsPath, &read);
    int logSize = ini.getInt("GENERAL", "LOGSIZE", kDefaultLogSize);
    // The raw value stays in logSize for the complaint below: LOGSIZE 0 gives s.logSize 2000 and a
    // trace line that still quotes 0.
    s.logSize = logSize > 0 ? logSize : kDefaultLogSize;
    s.traceLevel = ini.getInt("GENERAL", "TRACELEVEL", 0);
    std::string defaultName = plat::path::join(plat::tempFolder(), "CQAPI.LOG");
    s.logName = plat::path::fromOutside(ini.getString("GENERAL", "LOGNAME", defaultName, kMaxPath));
    if (s.traceLevel > 0)
        LFOpen(s.logName.c_str(), LF_MODE_LINE_END, s.logSize, kSessionVersion, s.traceLevel);
    traceLine(kTraceCalls, s.settingsPath.c_str());
    if (read == plat::ini::ReadResult::NotRegular || read == plat::ini::ReadResult::TooLarge)
        traceLine(kTraceErrors, lf::format("%s refused, %s: the defaults apply", s.settingsPath.c_str(),
                                           plat::ini::readResultText(read))
                                    .c_str());
    if (logSize <= 0)
        traceLine(kTraceErrors, lf::format("LOGSIZE %d in %s is no size, %d kilobytes used", logSize,
                                           s.settingsPath.c_str(), kDefaultLogSize)
                                    .c_str());
}

void frontStop() {
    LFClose();
}

} // namespace cqapi
