/*
 * Switches the scanner between its application and its loader and waits for it to come back. Each
 * switch sends one loader command, drops the open handles, sleeps while the device leaves the bus,
 * then tests repeatedly whether it can be opened. progWaitReady, the status poll used after
 * entering the loader, is also exported for other waits.
 */
#include "loaderTransitions.h"
#include "commandProtocol.h"
#include "loaderCommands.h"
#include "traceLog.h"
#include "usbDriverAccess.h"

#include "cqfirmware.h"
#include "cqstatus.h"
#include "plat/clock.h"

namespace {

constexpr int64_t kShutdownMs = 5000;
constexpr int64_t kTestIntervalMs = 300;
constexpr int kLoaderTests = 8;
constexpr int kApplicationTests = 20;
constexpr int kLoaderReadyMs = 3500;

// Handles kept open between exchanges would still pass for the device after it left the bus: they are
// closed, under the protocol lock, so that an open test really reaches the device.
void dropKeptHandles() { closeLinkUnderLock(true); }

bool deviceBack() {
    dropKeptHandles();
    return USB_TestDevice() == 1;
}

void waitShutdown() {
    dropKeptHandles();
    logWrite("Start waiting shutdown ...");
    plat::sleepMs(kShutdownMs);
    logWrite("End waiting shutdown.");
}

} // namespace

CQ_EXTERN_C CQ_EXPORT int progWaitReady(int ms) {
    plat::sleepMs(20);
    int64_t elapsed = 20;
    // Counts only the planned sleeps, so slow status exchanges make the real wait longer. With ms
    // = 1000 the count goes 20, 60, 100 and so on, and the 25th failed test brings it to 1020 and
    // ends the wait. Even a tiny ms gets one test.
    for (;;) {
        int stat = cqGetStatus(nullptr);
        // A negative status is a failed exchange and counts as not ready, so polling goes on.
        if (stat >= 0 && !(stat & NOT_READY)) return 1;
        elapsed += 40;
        if (elapsed >= ms) return -1;
        plat::sleepMs(40);
    }
}

int progProgCmdUSB() {
    usbTrace(2, "progProgCmdUSB start ...");
    LoaderExchange r = loaderCommand(kLoaderEnter, nullptr, 0);
    if (r != LoaderExchange::Done) {
        usbTraceInt(-1, "progProgCmdUSB mstat = %d", -1);
        return -1;
    }
    waitShutdown();
    // Running out of tests is not yet a failure: the ready poll after the loop decides the result.
    for (int i = 0; i < kLoaderTests; ++i) {
        if (deviceBack()) {
            logPrintf("progProgCmdUSB() Exit After [%dms]", i * int(kTestIntervalMs));
            break;
        }
        plat::sleepMs(kTestIntervalMs);
    }
    if (progWaitReady(kLoaderReadyMs) == 1) {
        usbTrace(2, "progProgCmdUSB 1");
        return 1;
    }
    usbTrace(-1, "E\t\tprogProgCmdUSB -1");
    return -1;
}

int progRunApplUSB() {
    usbTrace(2, "progRunApplUSB start ...");
    switch (loaderCommand(kLoaderRun, nullptr, 0, 1000)) {
    case LoaderExchange::Done:
        break;
    case LoaderExchange::WriteFailed:
        usbTrace(-1, "E\t\tprogRunApplUSB -1 1");
        return -1;
    case LoaderExchange::NoAcknowledge:
        usbTrace(-1, "E\t\tprogRunApplUSB -1 2");
        return -1;
    case LoaderExchange::NotOpened:
        return -1;
    }
    plat::sleepMs(2000);
    waitShutdown();
    for (int i = 0; i < kApplicationTests; ++i) {
        // Sleeps before each test, so the 20 tests span 6000 ms after the shutdown wait. Success
        // means the device opens again; its ready state is not polled here.
        plat::sleepMs(kTestIntervalMs);
        if (deviceBack()) {
            usbTrace(2, "progRunApplUSB 1");
            return 1;
        }
    }
    usbTrace(-1, "E\t\tprogRunApplUSB 0");
    return 0;
}

CQ_EXTERN_C CQ_EXPORT int progProgCmdSCSI(void) {
    usbTrace(4, "progProgCmdSCSI start ...");
    int r = progProgCmdUSB();
    usbTraceInt(4, "progProgCmdSCSI %d", r);
    // This second wait can turn a 1 into -1, but a ready device does not hide a failed switch,
    // since r is returned as it is.
    if (progWaitReady(kLoaderReadyMs) != 1) return -1;
    return r;
}

CQ_EXTERN_C CQ_EXPORT int progRunApplSCSI(void) {
    return progRunApplUSB();
}
