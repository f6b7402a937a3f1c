/*
 * Reads the scanner's status replies, converts them from big-endian to host order and keeps the
 * last good short status for callers that cannot get a fresh one. readStatus fetches and publishes
 * that status under a mutex, and the exported readers add the busy check and their own error
 * handling. The detail readers fill a local reply, swap its fields in place and copy it out only
 * after success. The shared link state and scan parameters also live here as function-local
 * statics.
 */
#include "callbacks.h"
#include "commandProtocol.h"
#include "deviceInfo.h"
#include "engineFlags.h"
#include "linkState.h"
#include "runControl.h"
#include "traceLog.h"

#include "plat/clock.h"

#include <cstring>
#include <mutex>
#include "plat/undestroyed.h"

namespace {

// Allocated once and never deleted, so a thread still running at process exit finds a valid mutex.
std::mutex& statusMutex() {
    static auto* m = new std::mutex;
    return *m;
}
// Guarded by statusMutex and all zero until the first publishStatus, so code outside goes through
// lastStatus, which returns a copy.
DeviceStatus last{};

// Reads a detail reply of the given size and subcode into buffer; the exchange result.
int readReply(int subcode, uint8_t* buffer, int size) { return USB_In(kOpStatus, subcode, buffer, size); }

// Swaps in place, so a second call on the same bytes undoes the first: 12 34 becomes 34 12 and
// then 12 34 again.
void be16(uint8_t* p) { std::swap(p[0], p[1]); }
void be32(uint8_t* p) {
    std::swap(p[0], p[3]);
    std::swap(p[1], p[2]);
}

} // namespace

LinkState& linkState() {
    static plat::Undestroyed<LinkState> s;
    return *s;
}

ScanParameters& scanSet() {
    static ScanParameters s{};
    return s;
}

DeviceStatus lastStatus() {
    std::lock_guard lock(statusMutex());
    return last;
}

void publishStatus(DeviceStatus s) {
    std::lock_guard lock(statusMutex());
    last = s;
}

int readStatus(DeviceStatus& status) {
    // Each reader converts its own reply: a shared record converted twice would come back swapped.
    uint8_t reply[4] = {};
    int r = USB_In(kOpStatus, 0, reply, 4);
    // On failure neither the caller's record nor the published status is touched.
    if (r < 1) return r;
    status.stat = getBigEndian16(reply);
    status.subst = getBigEndian16(reply + 2);
    publishStatus(status);
    return r;
}

CQ_EXTERN_C CQ_EXPORT int cqGetStatus(DeviceStatus* record) {
    if (linkBusy()) return -11;
    DeviceStatus s{};
    if (readStatus(s) < 1) {
        // Outside a run a failed read stops the device and is reported; during a run the caller
        // gets the last published status instead of an error.
        if (!engineFlags().runFlag) {
            logPrintf("E\tcqGetStatus() Error CheckStatus [%d]", 8192 + 7);
            cqStop();
            reportError(8192 + 7);
            return -9;
        }
        s = lastStatus(); // during a run the last good status stands
    }
    if (record) *record = s;
    return s.stat;
}

// Unlike cqGetStatus it has no fallback: a failed read calls cqStop even while a run is active.
CQ_EXTERN_C CQ_EXPORT int cqGetStatusN(void) {
    if (linkBusy()) return -11;
    DeviceStatus s{};
    if (readStatus(s) < 1) {
        logPrintf("E\tcqGetStatusN() Error CheckStatus [%d]", 8192 + 7);
        cqStop();
        reportError(8192 + 7);
        return -9;
    }
    return s.stat;
}

CQ_EXTERN_C CQ_EXPORT int cqDocPresence(void) {
    if (linkBusy()) return -11;
    DeviceStatus s{};
    int r = cqGetStatus(&s);
    // During a run this status may be the last good one, so the answer can be older than the call.
    if (r < 0) return r;
    return s.stat & DOC_IN_FEEDER ? 1 : 0;
}

CQ_EXTERN_C CQ_EXPORT int cqGetStatusHardware(HardwareStatus* record) {
    if (!record) return -18;
    if (linkBusy()) return -11;
    uint8_t reply[sizeof(HardwareStatus)] = {};
    if (readReply(2, reply, sizeof reply) < 1) {
        logPrintf("E\tcqGetStatusHardware() Error [%d]", 8192);
        return -1;
    }
    // Only these offsets are swapped, and they must match the layout of HardwareStatus, because
    // the reply is copied over it byte for byte.
    for (int at : {12, 16, 20, 28}) be32(reply + at);
    for (int at : {24, 26}) be16(reply + at);
    memcpy(record, reply, sizeof reply);
    // The adjustments go to deviceInfo() only; the caller's record keeps the value as received. A
    // reported 0 counts as 0xFFFF, which contains 0x200, so an undecided mergeMode (-1) becomes 2,
    // or 1 when forceImage has cleared that bit.
    uint32_t caps = record->Capabilities ? record->Capabilities : 0xFFFF;
    LinkState& ls = linkState();
    if (ls.forceImage == 1) caps &= ~0x200u;
    if (caps & 0x40000)
        ls.mergeMode = 1;
    else if (ls.mergeMode == -1)
        ls.mergeMode = (caps & 0x200) ? 2 : 1;
    if (ls.ocrSoftwareLoaded) caps |= 0x2000;
    deviceInfo().capabilities = caps;
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int cqGetStatusDiag(DiagStatus* record) {
    if (!record) return -18;
    if (linkBusy()) return -11;
    uint8_t reply[sizeof(DiagStatus)] = {};
    if (readReply(1, reply, sizeof reply) < 1) {
        logPrintf("E\tcqGetStatusDiag() Error [%d]", 8192);
        return -1;
    }
    be16(reply);
    be16(reply + 2);
    // Twelve 32-bit values, at offsets 4 to 48, follow the two 16-bit ones.
    for (int at = 4; at < 52; at += 4) be32(reply + at);
    memcpy(record, reply, sizeof reply);
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int cqGetStatusSetup(SetupStatus* record) {
    if (!record) return -18;
    if (linkBusy()) return -11;
    uint8_t reply[sizeof(SetupStatus)] = {};
    if (readReply(5, reply, sizeof reply) < 1) {
        logPrintf("E\tcqGetStatusSetup() Error [%d]", 8192);
        return -1;
    }
    for (int at = 10; at < 26; at += 2) be16(reply + at);
    memcpy(record, reply, sizeof reply);
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int cqWaitForCalibrateDone(int seconds) {
    if (linkBusy()) return -11;
    plat::sleepMs(1000);
    // Time is estimated from the sleeps, not measured. For 2 seconds the limit is 1960, so elapsed
    // runs 950, 1150 and so on to 1950: at most six polls. With 0 seconds nothing is polled and 0
    // returns after the first pause.
    for (int64_t elapsed = 950; elapsed < int64_t(seconds) * 980; elapsed += 200) {
        plat::sleepMs(200);
        DeviceStatus s{};
        if (readStatus(s) < 1) {
            logPrintf("E\tcqWaitForCalibrateDone() Error [%d]", 8192);
            reportError(8192);
            return -9;
        }
        if (!(s.stat & DOC_IN_TRACK)) return 1;
    }
    return 0;
}
