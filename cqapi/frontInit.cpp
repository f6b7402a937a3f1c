#include "frontInit.h"
#include "codeLineWrapper.h"
#include "deviceBinding.h"
#include "deviceDetection.h"
#include "frontExports.h"
#include "frontSettings.h"
#include "keptRegistrations.h"
#include "setupLibrary.h"
#include "supportedDevices.h"
#include "trace.h"

#include <cstring>
#include <mutex>

namespace cqapi {
namespace {

constexpr size_t kInquirySize = 1024;
constexpr size_t kStatusSize = 64;

struct InitState {
    std::mutex m;
    // Set while the bound library still needs its cqInit with the caller's target.
    bool initPending = false;
};

InitState& initState() {
    static auto* s = new InitState;
    return *s;
}

// The kept trace-log name goes to the library only when the application gave one: an empty name would
// silence the library's own log.
void passKeptLogFile() {
    std::string name;
    int value = 0;
    if (keptLogFile(name, value)) cqLogFile(name.c_str(), value);
}

void inquire(char (&text)[kInquirySize]) {
    std::memset(text, 0, sizeof text);
    callEntry<EntryId::cqInquiry>(0, text);
    text[kInquirySize - 1] = '\0';
}

int initLocked(InitState& s, int target) {
    char inquiry[kInquirySize];
    if (deviceLibState() == kUnbound) {
        if (!setup::load()) return 0;
        if (findScannerVendor() == 0) return 0;
        setup::unload();
        if (!deviceLibLoad(deviceLibraryName())) return 0;
        setDeviceLibState(kStandardTorven);
        s.initPending = true;
        if (callEntry<EntryId::cqInit>(0, -1) > 0) {
            passKeptLogFile();
            inquire(inquiry);
            if (namesOtherFamilyModel(inquiry, sizeof inquiry)) {
                // Unbound first, so that no call starts into the library being freed.
                setDeviceLibState(kUnbound);
                deviceLibUnload();
                if (!deviceLibLoad(otherDeviceLibraryName())) {
                    s.initPending = false;
                    return 0;
                }
                setDeviceLibState(kOtherFamily);
            } else {
                s.initPending = false;
                setDeviceLibState(namesTorvenModel(inquiry, sizeof inquiry) ? kStandardTorven : kStandard);
                reRegisterCallbacks();
            }
        }
    }
    if (s.initPending) {
        int initialised = callEntry<EntryId::cqInit>(0, target);
        passKeptLogFile();
        inquire(inquiry);
        reRegisterCallbacks();
        // A failed initialisation is reported as such, and the next cqInit tries it again.
        if (initialised <= 0) return initialised;
        s.initPending = false;
        return 1;
    }
    alignas(8) unsigned char status[kStatusSize] = {};
    EntryCall call(EntryId::cqGetStatus);
    if (!call) return 1;
    int result = call.as<Entry<EntryId::cqGetStatus>::Fn>()(status);
    return result >= 0 ? 1 : result;
}

} // namespace

void frontReset() {
    InitState& s = initState();
    std::lock_guard lock(s.m);
    setDeviceLibState(kUnbound);
    deviceLibUnload();
    setup::unload();
    forgetRegistrations();
    resetNameFormatCount();
    s.initPending = false;
}

} // namespace cqapi

using namespace cqapi;

CQ_EXTERN_C CQ_EXPORT int cqInit(int target) {
    try {
        InitState& s = initState();
        std::lock_guard lock(s.m);
        traceLine(kTraceCalls, "CC cqInit");
        traceInt(kTraceTarget, "PC targ", target);
        int result = initLocked(s, target);
        traceInt(kTraceCalls, "EC cqInit", result);
        return result;
    } catch (...) {
        return 0;
    }
}
