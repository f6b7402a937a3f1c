/*
 * Puts the library's process-wide state back to a known start for each test, once the simulator is
 * up. TearDown resets the driver while the simulator still runs, and the log last. traceCount
 * searches only the current test's own log.
 */
#include "linkFixture.h"
#include "callbacks.h"
#include "deviceInfo.h"
#include "settingsFile.h"
#include "traceLog.h"
#include "usbDriverAccess.h"

#include <cstdlib>
#include <sstream>

namespace cqtest {

void LinkFixture::SetUp() {
    SimFixture::SetUp();
    if (HasFatalFailure()) return;
    ::setenv("TMPDIR", root().c_str(), 1);
    logResetForTest();
    logPath_ = root() + "/cq.log";
    cqLogFile(logPath_.c_str(), 64 << 20);
    usbDriverResetForTest();
    usbTraceMask = 0;
    usbProductId = 1;
    RSet = RSetRecord{};
    RSet.OverlappedCallbacks = 1;
    deviceInfo().capabilities = 0xFFFF;
    cqOnError(nullptr);
}

void LinkFixture::TearDown() {
    usbDriverResetForTest();
    SimFixture::TearDown();
    logResetForTest();
    ::unsetenv("TMPDIR");
}

int LinkFixture::traceCount(const std::string& text) {
    std::istringstream in(traceLog());
    int n = 0;
    // Adds 0 or 1, so a line holding the text twice counts once.
    for (std::string line; std::getline(in, line);) n += line.find(text) != std::string::npos;
    return n;
}

} // namespace cqtest
