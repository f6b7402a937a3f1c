/*
 * Gives each test the same starting state by resetting process-wide settings, stores and
 * callbacks, and directs the trace to cq.log in the test's own directory. Tests then check traces
 * by counting lines in that file. The second fixture does the same on top of a simulated device,
 * whose command log can be counted too.
 */
#include "codelineFixture.h"
#include "codeLineHistory.h"
#include "deviceInfo.h"
#include "linkState.h"
#include "micrTraceFiles.h"
#include "ocrResult.h"
#include "settingsFile.h"
#include "traceLog.h"
#include "usbDriverAccess.h"

#include "cqcallbacks.h"
#include "cqsettings.h"

#include <cstdlib>
#include <sstream>

namespace cqtest {

void CodelineFixture::SetUp() {
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
    logResetForTest();
    std::string log = dir_.file("cq.log");
    cqLogFile(log.c_str(), 64 << 20);
    RSet.TRACELEVEL = 0;
    engineSettings() = EngineSettings{};
    // With -1 a merge empties the line, so a merge test must choose its own mode first.
    linkState().mergeMode = -1;
    setWindowDebugFlag(0);
    clearOcrResult();
    historyClear();
    codelineFileResetForTest();
    cqOnError(nullptr);
}

void CodelineFixture::TearDown() {
    RSet.TRACELEVEL = 0;
    logResetForTest();
    ::unsetenv("TMPDIR");
}

std::string CodelineFixture::traceLog() const {
    return readFile(dir_.file("cq.log"));
}

// Counts lines and not occurrences: a line holding the text twice adds 1. The file is read anew on
// each call, so the count covers everything traced since SetUp.
int CodelineFixture::traceCount(const std::string& text) const {
    std::istringstream in(traceLog());
    int n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.find(text) != std::string::npos;
    return n;
}

} // namespace cqtest

namespace cqtest {

void CodelineSimFixture::SetUp() {
    SimFixture::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so without this check the setup
    // would go on without a working simulator.
    if (HasFatalFailure()) return;
    ::setenv("TMPDIR", root().c_str(), 1);
    logResetForTest();
    cqLogFile((root() + "/cq.log").c_str(), 64 << 20);
    usbDriverResetForTest();
    usbTraceMask = 0;
    usbProductId = 1;
    RSet = RSetRecord{};
    RSet.OverlappedCallbacks = 1;
    deviceInfo().capabilities = 0xFFFF;
    engineSettings() = EngineSettings{};
    linkState().mergeMode = -1;
    clearOcrResult();
    historyClear();
    codelineFileResetForTest();
    cqOnError(nullptr);
    bvOnWindowImage(nullptr);
}

// GoogleTest calls this even when SetUp returned early. The driver state and image callback are
// cleared before the simulator is torn down.
void CodelineSimFixture::TearDown() {
    usbDriverResetForTest();
    bvOnWindowImage(nullptr);
    SimFixture::TearDown();
    RSet = RSetRecord{};
    logResetForTest();
    ::unsetenv("TMPDIR");
}

std::string CodelineSimFixture::traceLog() const {
    return readFile(root() + "/cq.log");
}

int CodelineSimFixture::traceCount(const std::string& text) const {
    std::istringstream in(traceLog());
    int n = 0;
    for (std::string line; std::getline(in, line);)
        n += line.find(text) != std::string::npos;
    return n;
}

// Other record kinds can share the log, so the kind is checked along with the opcode.
int CodelineSimFixture::commandsOf(int opcode) {
    int n = 0;
    for (const auto& r : sim().log())
        if (r.kind == cqsim::RecordKind::Command && r.op == opcode) ++n;
    return n;
}

} // namespace cqtest
