#include "runControl.h"
#include "callbacks.h"
#include "codeLinePolling.h"
#include "cameraGains.h"
#include "commandProtocol.h"
#include "deviceCommands.h"
#include "deviceInfo.h"
#include "engineFlags.h"
#include "errorTexts.h"
#include "libraryState.h"
#include "linkState.h"
#include "listWindow.h"
#include "runClaim.h"
#include "scanParameters.h"
#include "settingsFile.h"
#include "threads.h"
#include "traceLog.h"

#include "cqstatus.h"
#include "plat/clock.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>

std::atomic<int> stopFastRequest{0};

namespace {

std::atomic<int> autoStart{0};
// Each auto-start thread keeps the generation it was started in and ends once a newer one exists, so a
// thread held up in a start cannot run on beside its successor.
std::atomic<int> autoStartGeneration{0};
std::mutex autoStartMutex;
EngineThread* autoStartHandle = nullptr;
constexpr int64_t kAutoStartJoinMs = 6000; // longer than a start waiting for the link's locks

// The code-line polling mode has put its own handler in the error callback's place.
bool errorIsGetLineHandler() {
    CqIntFn fn = callbacks().error;
    return fn && fn == getLineErrorHandler();
}

unsigned autoStartThread(void* arg) {
    EngineFlags& f = engineFlags();
    const int generation = int(reinterpret_cast<intptr_t>(arg));
    auto current = [&] { return autoStart && autoStartGeneration == generation; };
    while (current()) {
        plat::sleepMs(200);
        if (!current() || f.exitFlag) break;
        if (f.running) continue;
        DeviceStatus st{};
        if (cqGetStatus(&st) < 0) {
            if (autoStartGeneration == generation) autoStart = 0;
            return 0;
        }
        if (!current()) break;
        if (st.subst & 0x3000)
            cqReset(0);
        else if ((st.stat & DOC_IN_FEEDER) && !(st.stat & DOC_IN_TRACK))
            cqStart();
    }
    return 1;
}

} // namespace

CQ_EXTERN_C CQ_EXPORT int cqStop(void) {
    stopFastRequest = 1;
    if (!(scanSet().Operation & 0x80)) engineFlags().runFlag = 0;
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int cqReset(int) {
    EngineFlags& f = engineFlags();
    f.stopRequest = 1;
    f.runFlag = 0;
    uint8_t none[4] = {};
    return USB_In(kOpReset, 0, none, 0) < 1 ? -9 : 1;
}

CQ_EXTERN_C CQ_EXPORT int cqStart(void) {
    EngineFlags& f = engineFlags();
    if (!libraryState().initialised || !scanStartEvent()) return -1;
    if (RSet.DisableScanning) return -5;
    // A start during a run would reset the scanner under the document in hand and leave a second run
    // pending: refused whatever SyncStart says, which only adds the transfer check. In hold mode the
    // application starts each document again after the hold stop, as before.
    if (f.running && RSet.HoldMode == 0) return -4;
    int sync = RSet.SyncStart;
    if ((sync == 2 || (sync == 1 && RSet.HoldMode == 0)) && linkBusy()) return -4;
    // Another process's batch: refused before anything reaches the scanner (the reset below would
    // pocket the document in hand).
    RunClaimStart claim;
    if (!claim.taken()) {
        logPrintf("E\tcqStart(): the scanner runs a batch of another application [%d]", -4);
        return -4;
    }
    f.runFlag = 1;
    stopFastRequest = 0;

    uint8_t none[4] = {};
    USB_In(kOpReset, 0, none, 0);
    plat::sleepMs(10);
    DeviceStatus st{};
    cqGetStatus(&st);
    HardwareStatus hw{};
    cqGetStatusHardware(&hw);

    if (hasOcrCamera()) {
        if ((st.stat & NOT_READY) || !gainsLoaded()) {
            logTrace(0x2, "KFactor download");
            int r = cqDownLoadKFactor();
            logTrace(0x2, "cqDownLoadKFactor returns: %d", r);
            if (r != 1) {
                logPrintf("cqDownLoadKFactor error!");
                logPrintf("cqStart END");
                return -5;
            }
        }
    } else {
        setGainsLoaded(false);
    }

    if (!(scanSet().ReadMode & 0xE000)) {
        if (st.subst & 0x3000) {
            plat::sleepMs(30);
            cqGetStatus(&st);
            uint32_t judged = pocketChoice(st.subst, pocketState(), kPocketCheckFull);
            if (judged & kPocketFull) {
                // A full pocket is the pocket's error, as a document's start reports it, and a refused
                // start: never the transport error it would otherwise read as.
                cqStop();
                logPrintf("E\tcqStart\tPocket Full [%d]", int(judged));
                if (callbacks().error && !errorIsGetLineHandler())
                    reportError(int(judged & 96));
                else
                    screenOutLine("... Pocket Full error - Scanner not started");
                return -5;
            }
        }
        if (st.stat & DOC_IN_TRACK) {
            cqStop();
            logTrace(0x1, "I\tcqStart(): Jam detected [%d]", 1024);
            if (callbacks().error && !errorIsGetLineHandler()) {
                reportError(1024);
                return -3;
            }
            char text[64];
            snprintf(text, sizeof text, "... Track Error %d", 1024);
            screenOutLine(text);
            return -3;
        }
        if (!(st.stat & DOC_IN_FEEDER)) {
            cqStop();
            logTrace(0x1, "I\tcqStart(): Feeder Empty [%d]", 1024);
            if (callbacks().feederEmpty && !errorIsGetLineHandler()) {
                callbackInt(callbacks().feederEmpty, 1);
                return -2;
            }
            screenOutLine(" ... Feeder empty");
            return -2;
        }
    }
    if (scanParamsBuild(&scanSet()) < 0) {
        cqStop();
        return -1;
    }
    recomputeSideGeometry();
    f.manualStart = 0;
    f.running = 1;
    f.stopRequest = 0;
    claim.started();
    eventSet(scanStartEvent());
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int cqRun(int on) {
    std::lock_guard lock(autoStartMutex);
    // The thread running now ends: a new generation, then a bounded wait for it.
    int generation = ++autoStartGeneration;
    autoStart = 0;
    if (autoStartHandle && autoStartHandle->id() != plat::currentThreadId()) {
        if (autoStartHandle->join(kAutoStartJoinMs) != 1) logPrintf("W\tcqRun(): the auto-start thread is still in a start");
        autoStartHandle = nullptr;
    }
    if (on) {
        autoStart = 1;
        autoStartHandle = threadStart(autoStartThread, reinterpret_cast<void*>(intptr_t(generation)));
        if (!autoStartHandle) autoStart = 0;
    }
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int cqFeederEnabled(void) { return autoStart; }

namespace {
// Where each run-time setting lives in RSet.
constexpr struct {
    int id;
    size_t offset;
} kConfigFields[] = {
    {CQ_CONFIG_SYNCSTART, offsetof(RSetRecord, SyncStart)},
    {CQ_CONFIG_PROCESSINGTIMEOUT, offsetof(RSetRecord, ProcessingTimeout)},
    {CQ_CONFIG_VERSIONWARNING, offsetof(RSetRecord, VersionWarning)},
    {CQ_CONFIG_DISABLESCANNING, offsetof(RSetRecord, DisableScanning)},
    {CQ_CONFIG_OVERLAPPEDCALLBACKS, offsetof(RSetRecord, OverlappedCallbacks)},
    {CQ_CONFIG_TCLEXTENSION, offsetof(RSetRecord, TCLExtension)},
};
} // namespace

CQ_EXTERN_C CQ_EXPORT int cqConfigAPI(int id, int value) {
    bool onlyAsk = id & 0x100000;
    id &= ~0x100000;
    for (const auto& f : kConfigFields) {
        if (f.id != id) continue;
        char* field = reinterpret_cast<char*>(&RSet) + f.offset;
        int32_t previous;
        memcpy(&previous, field, sizeof previous);
        if (!onlyAsk) {
            // A VersionWarning set before the first cqInit is kept from the settings file.
            int32_t stored = id == CQ_CONFIG_VERSIONWARNING ? (value | 0x800000) : value;
            memcpy(field, &stored, sizeof stored);
        }
        return previous;
    }
    return -18;
}

CQ_EXTERN_C CQ_EXPORT int cqManuFunc(int function) {
    if (function == 1) return kovaSetAddrE(0, 1);
    if (function == 2) {
        if (!libraryState().initialised || !scanStartEvent()) return -1;
        EngineFlags& f = engineFlags();
        f.runFlag = 1;
        f.manualStart = 1;
        eventSet(scanStartEvent());
    }
    return 0;
}

CQ_EXTERN_C CQ_EXPORT int scsiSend(int, int) { return -11; }
CQ_EXTERN_C CQ_EXPORT int scsiReceive(int, int) { return -11; }
