/*
 * Carries commands, replies and bulk data between the process and the scanner's USB driver, in one
 * of two flavours: a single NT4 handle, or a device handle with three pipes found through the
 * setup library. The flavour is chosen once, then handles are opened, used for transfers and
 * closed or kept according to the reopen flag. Two named semaphores order the work: the protocol
 * one spans an exchange, and the device one is taken inside it for a single driver routine. One
 * shared state object holds the handles, and its mutex covers short reads and updates of them, not
 * the transfers.
 */
#include "usbDriverAccess.h"
#include "traceLog.h"

#include "plat/module.h"
#include "plat/msgbox.h"
#include "plat/sync.h"
#include "plat/usb/deviceLayout.h"
#include "plat/usb/usbDriver.h"
#include "setupapi/setupApi.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace usb = plat::usb;

// A bit mask: a trace line is written when its level shares a bit with it. With 0, just the lines
// of level -1 get through.
std::atomic<int> usbTraceMask{0};
std::atomic<int> usbProductId{1};
std::atomic<int> transferErrorFlag{1};
// At 1, DriverCloseUsb closes the device and pipe handles; otherwise they stay open for the next
// exchange. The NT4 handle ignores it.
std::atomic<int> reopenFlag{1};

namespace {

constexpr int64_t kTransferTimeoutMs = 5000;
constexpr int64_t kNt4TimeoutMs = 3000;
constexpr int64_t kSemaphoreWaitMs = 5000;
constexpr uint32_t kMaxInterfaces = 256; // the enumeration ends here whatever the setup library says
constexpr uint32_t kNt4PipeReply = 0, kNt4PipeBulk = 1;

struct SetupApi {
    void* module = nullptr;
    SetupDiGetClassDevsA_fn getClassDevs = nullptr;
    SetupDiEnumDeviceInterfaces_fn enumInterfaces = nullptr;
    SetupDiGetDeviceInterfaceDetailA_fn interfaceDetail = nullptr;
    SetupDiDestroyDeviceInfoList_fn destroyList = nullptr;
    SetupGetLastError_fn lastError = nullptr;
    // The lastError pointer is left out because the interface walk can do without it.
    bool bound() const { return getClassDevs && enumInterfaces && interfaceDetail && destroyList; }
};

struct DriverState {
    std::mutex m; // guards the fields below between threads of this process
    int nt4Mode = 0;
    bool modeChosen = false;
    SetupApi setup;
    usb::Handle nt4 = usb::kInvalidHandle;
    usb::Handle device = usb::kInvalidHandle;
    // Indexed by the pipe constants and filled in the order of kPipeNames, so the two must agree.
    usb::Handle pipes[3] = {usb::kInvalidHandle, usb::kInvalidHandle, usb::kInvalidHandle};
    std::string devicePath;
    std::atomic<int> reopenDelay{10};
    std::unique_ptr<plat::NamedSemaphore> semaUsb;
    std::unique_ptr<plat::NamedSemaphore> semaProt;
    char statusText[256] = {};
};

DriverState& st() {
    // Allocated once and never deleted, so it can still be used while static objects are being
    // destroyed at exit.
    static auto* s = new DriverState;
    return *s;
}

// Whether this thread holds the protocol semaphore: only the thread whose exchange took it closes that
// exchange's pipes and releases it.
thread_local bool protHeldHere = false;

// Level -1 bypasses the mask. Text beyond 511 characters is cut by vsnprintf.
void traceV(int level, const char* format, va_list ap) {
    if (level != -1 && !(level & usbTraceMask)) return;
    char line[512];
    vsnprintf(line, sizeof line, format, ap);
    logWrite(line);
}

void tracef(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void tracef(int level, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    traceV(level, format, ap);
    va_end(ap);
}

bool valid(usb::Handle h) { return h != usb::kInvalidHandle; }

// Leaves the handle marked invalid, so closing it a second time does nothing.
void closeHandle(usb::Handle& h) {
    if (valid(h)) usb::close(h);
    h = usb::kInvalidHandle;
}

// The status text of the driver, asked while the device semaphore is already held.
bool statusRequestHeld(char* text256) {
    DriverState& s = st();
    if (s.nt4Mode) return false;
    usb::Handle device;
    {
        // Just the copy is made under the mutex; the request can take up to 5 seconds and other
        // threads need the state meanwhile.
        std::lock_guard lock(s.m);
        device = s.device;
    }
    if (!valid(device)) return false;
    usb::Transfer t = usb::statusRequest(device, text256, kTransferTimeoutMs);
    if (!t.ok) {
        tracef(-1, t.timedOut ? "E\t\tIOCTL_BULKUSB_GET_STATUS.waitEvent %d" : "E\t\tIOCTL_BULKUSB_GET_STATUS.GetLastError: %d",
               int(t.error));
        return false;
    }
    // The driver's text may fill the whole buffer, so the last byte is forced to zero. The
    // caller's buffer must therefore hold 256 bytes.
    text256[255] = '\0';
    tracef(1, "IOCTL_BULKUSB_GET_STATUS.DeviceIoControl: %d", 1);
    return true;
}

// After a failed transfer: the driver's status text into the log, as "E\t" and the text.
void logDriverStatus(const char* routine) {
    DriverState& s = st();
    // The shared status buffer has no mutex around it: callers hold the device semaphore, which
    // keeps two failing routines from filling it together.
    if (statusRequestHeld(s.statusText)) {
        usbTrace(-1, "E\t");
        // Goes through usbTrace because the driver's text is data: a percent sign in it must not
        // be read as a format.
        usbTrace(-1, s.statusText);
    } else {
        tracef(-1, "E\t\t%s.USB_GetDriverStatusIOctl.GetLastError: %d", routine, int(usb::lastError()));
    }
}

std::unique_ptr<plat::NamedSemaphore>& semaphoreFor(bool protocol) {
    return protocol ? st().semaProt : st().semaUsb;
}

bool takeSemaphore(bool protocol) {
    DriverState& s = st();
    const char* name = protocol ? "KovaKesmarUsbProt" : "KovaKesmarUsb";
    plat::NamedSemaphore* sem;
    {
        std::lock_guard lock(s.m);
        auto& slot = semaphoreFor(protocol);
        // Each semaphore is made on first use and kept. The inner link is set again whenever a
        // slot is filled, so it ends up right in either order: if the protocol semaphore comes
        // first it gets null, and creating the device semaphore then supplies the pointer.
        if (!slot) {
            slot = plat::NamedSemaphore::open(name, false);
            tracef(1, protocol ? "CreateSema OpenSemaProt() = %d" : "CreateSema OpenSema() = %d", slot ? 1 : 0);
            if (!slot) {
                slot = plat::NamedSemaphore::open(name, true);
                tracef(1, protocol ? "CreateSema hSemaUSBProt() = %d" : "CreateSema hSemaUSB() = %d", slot ? 1 : 0);
            }
            // The device semaphore is only taken inside the protocol semaphore.
            if (s.semaProt) s.semaProt->setInner(s.semaUsb.get());
        }
        sem = slot.get();
    }
    if (!sem) return false;
    // The wait is done without the mutex, because releaseSemaphore needs that mutex: a waiter
    // holding it would block the very release it is waiting for.
    int r = sem->wait(kSemaphoreWaitMs);
    if (r == 1) return true;
    if (r == 0)
        tracef(-1, protocol ? "WaitForSema hSemaUSBProt=%d" : "WaitForSema hSemaUSB=%d", 1);
    else
        tracef(-1, "WaitForSema: %d", r);
    return false;
}

void releaseSemaphore(bool protocol) {
    plat::NamedSemaphore* sem;
    {
        std::lock_guard lock(st().m);
        sem = semaphoreFor(protocol).get();
    }
    if (sem) sem->release();
}

// Holds the device semaphore for one driver routine.
struct DeviceLock {
    // Every user must test this before touching a handle. The destructor gives back just what was
    // really taken.
    bool held;
    DeviceLock() : held(CreateSema() == 1) {}
    ~DeviceLock() {
        if (held) ResetSema();
    }
};

bool loadSetupApi(DriverState& s) {
    // A loaded library is not loaded twice, even if some entry points were absent. A failed load
    // leaves module null, so a later call tries again.
    if (s.setup.module) return s.setup.bound();
    void* m = plat::loadModule("setupapi");
    if (!m) {
        plat::messageBox("Unable to find setupapi.dll", "Error", plat::MB_OK | plat::MB_ICONWARNING);
        return false;
    }
    s.setup.module = m;
    s.setup.getClassDevs = reinterpret_cast<SetupDiGetClassDevsA_fn>(plat::moduleSymbol(m, "SetupDiGetClassDevsA"));
    s.setup.enumInterfaces =
        reinterpret_cast<SetupDiEnumDeviceInterfaces_fn>(plat::moduleSymbol(m, "SetupDiEnumDeviceInterfaces"));
    s.setup.interfaceDetail = reinterpret_cast<SetupDiGetDeviceInterfaceDetailA_fn>(
        plat::moduleSymbol(m, "SetupDiGetDeviceInterfaceDetailA"));
    s.setup.destroyList =
        reinterpret_cast<SetupDiDestroyDeviceInfoList_fn>(plat::moduleSymbol(m, "SetupDiDestroyDeviceInfoList"));
    s.setup.lastError = reinterpret_cast<SetupGetLastError_fn>(plat::moduleSymbol(m, "SetupGetLastError"));
    return s.setup.bound();
}

// One interface: its path, tested for the product id, then opened.
usb::Handle openDevice(SetupApi& api, SetupDeviceSet set, SetupInterfaceData* data, std::string& path) {
    usbTrace(1, "OpenDevice start ...");
    // The first call passes no buffer and serves to learn the needed size; its return value is
    // ignored because it is expected to fail.
    uint32_t required = 0;
    api.interfaceDetail(set, data, nullptr, 0, &required, nullptr);
    // A size below the structure could not hold its header, and one above 65536 is refused before
    // it becomes an allocation.
    if (required < sizeof(SetupInterfaceDetail) || required > 65536) {
        usbTrace(-1, "E\t\tOpenDevice INVALID_HANDLE_VALUE");
        return usb::kInvalidHandle;
    }
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[required]());
    auto* detail = reinterpret_cast<SetupInterfaceDetail*>(buffer.get());
    // The setup library expects the size of the fixed structure here, not the length of the
    // buffer.
    detail->size = SETUP_DETAIL_SIZE_WORD;
    if (!api.interfaceDetail(set, data, detail, required, &required, nullptr)) {
        usbTrace(-1, "E\t\tOpenDevice INVALID_HANDLE_VALUE");
        return usb::kInvalidHandle;
    }
    // The path search is bounded by the buffer less its 4-byte size field, so a path lacking its
    // zero cannot run past the end.
    std::string candidate(detail->devicePath, strnlen(detail->devicePath, required - sizeof(uint32_t)));
    char vendor[5];
    int product = -1;
    // On the Win95 platform the path is not tested and the first interface that opens is taken.
    // Elsewhere the product id must equal usbProductId.
    if (usb::osVersion().platformId != usb::kPlatformWin95) {
        if (!ParseVidPid(vendor, &product, candidate) || product != usbProductId) return usb::kInvalidHandle;
    }
    // Set before the open, so the caller can still log the path when opening fails. A rejected
    // interface leaves it unchanged.
    path = candidate;
    usb::Handle h = usb::open(path);
    if (!valid(h)) tracef(-1, "E\t\tFAILED to open %s", path.c_str());
    tracef(1, "OpenDevice %d", valid(h) ? 1 : 0);
    return h;
}

// Walks the present interfaces of the bulk driver's class and opens the first acceptable one.
usb::Handle openUsbDevice(std::string& path) {
    usbTrace(1, "OpenUsbDevice start ...");
    DriverState& s = st();
    SetupApi api;
    {
        // The table of function pointers is copied so that the walk, which opens devices, runs
        // without the mutex.
        std::lock_guard lock(s.m);
        api = s.setup;
    }
    if (!api.bound()) {
        usbTrace(1, "OpenUsbDevice INVALID_HANDLE_VALUE");
        return usb::kInvalidHandle;
    }
    const SetupGuid guid = SETUP_BULK_INTERFACE_CLASS;
    SetupDeviceSet set = api.getClassDevs(&guid, nullptr, nullptr, SETUP_DIGCF_PRESENT | SETUP_DIGCF_DEVICEINTERFACE);
    usb::Handle h = usb::kInvalidHandle;
    if (set != SETUP_INVALID_SET) {
        // An interface that is rejected or cannot be opened does not end the walk; the next index
        // is tried. A failed enumeration is skipped too, unless it reports the end of the list or
        // there is no lastError to ask, and then the loop stops.
        for (uint32_t i = 0; i < kMaxInterfaces && !valid(h); ++i) {
            SetupInterfaceData data{};
            data.size = sizeof data;
            if (api.enumInterfaces(set, nullptr, &guid, i, &data)) {
                h = openDevice(api, set, &data, path);
            } else if (!api.lastError || api.lastError() == SETUP_ERROR_NO_MORE_ITEMS) {
                break;
            }
        }
        api.destroyList(set);
    }
    usbTrace(1, valid(h) ? "OpenUsbDevice VALID_HANDLE" : "OpenUsbDevice INVALID_HANDLE_VALUE");
    return h;
}

usb::Handle openDev(DriverState& s) {
    std::string path;
    usb::Handle h = openUsbDevice(path);
    if (valid(h)) {
        // The path is stored for usbDevicePath once the device has opened; a failed try keeps the
        // earlier one.
        std::lock_guard lock(s.m);
        s.devicePath = path;
        tracef(1, "DeviceName = (%s)", path.c_str());
    } else {
        tracef(1, "Failed to open (%s) = %d", path.c_str(), int(usb::lastError()));
    }
    return h;
}

usb::Handle openFile(DriverState& s, const char* pipe) {
    std::string path;
    // The interface is opened here just to learn its path. That handle is closed again, and the
    // pipe is opened as the path, a backslash and the pipe name.
    usb::Handle probe = openUsbDevice(path);
    if (!valid(probe)) {
        usbTrace(-1, "E\t\tGetUsbDeviceFileName 0");
        usbTrace(1, "open_file INVALID_HANDLE_VALUE");
        return usb::kInvalidHandle;
    }
    usb::close(probe);
    usbTrace(1, "GetUsbDeviceFileName 1");
    {
        std::lock_guard lock(s.m);
        s.devicePath = path;
    }
    std::string pipePath = path + "\\" + pipe;
    usb::Handle h = usb::open(pipePath);
    if (valid(h))
        usbTrace(1, "open_file Opened successful");
    else
        tracef(-1, "E\t\topen_file Failed to open (%s) = %d", pipePath.c_str(), int(usb::lastError()));
    return h;
}

// The handle of a pipe, or invalid.
usb::Handle pipeHandle(int pipe) {
    // The handle is copied out and used after the mutex is dropped. The device semaphore held by
    // the transfer routine is what keeps DriverCloseUsb from closing it meanwhile.
    std::lock_guard lock(st().m);
    return st().pipes[pipe];
}

usb::Handle nt4Handle() {
    std::lock_guard lock(st().m);
    return st().nt4;
}

bool openNt4(DriverState& s) {
    usb::Handle h = usb::open(plat::usb::kNt4WindowsPath);
    std::lock_guard g(s.m);
    // The old handle is closed and replaced even if the new open failed, so a failure leaves an
    // invalid handle, not a stale one.
    closeHandle(s.nt4);
    s.nt4 = h;
    return valid(h);
}

// Opens what is not open: the device handle (for the status request) and the three pipes.
bool openInterface(DriverState& s) {
    usb::Handle device, pipes[3];
    {
        // Works on copies because openDev and openFile lock the same mutex, which is not
        // recursive: holding it across them would deadlock.
        std::lock_guard g(s.m);
        device = s.device;
        for (int i = 0; i < 3; ++i) pipes[i] = s.pipes[i];
    }
    if (!valid(device)) device = openDev(s);
    for (int i = 0; i < 3; ++i)
        if (!valid(pipes[i])) pipes[i] = openFile(s, plat::usb::kPipeNames[i]);
    {
        std::lock_guard g(s.m);
        // Handles are stored even if some failed, so those that opened can be closed later or
        // reused by the next try.
        s.device = device;
        for (int i = 0; i < 3; ++i) s.pipes[i] = pipes[i];
    }
    // The device handle does not count towards success: it serves the status request alone, and
    // transfers use the pipes.
    bool ok = valid(pipes[0]) && valid(pipes[1]) && valid(pipes[2]);
    if (ok) usbTraceInt(1, "DriverOpenUsb DeviceOpened: %d", valid(device) ? 1 : 0);
    return ok;
}

} // namespace

void usbTrace(int level, const char* text) {
    if (level != -1 && !(level & usbTraceMask)) return;
    logWrite(text);
}

void usbTraceInt(int level, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    traceV(level, format, ap);
    va_end(ap);
}

int USB_DriverMode(int mode) {
    DriverState& s = st();
    // A nonzero argument just reports the current flavour; 0 detects it from the system version
    // and stores it.
    if (mode != 0) return s.nt4Mode;
    usb::OsVersion v = usb::osVersion();
    int nt4 = (v.major == 4 && v.platformId == usb::kPlatformNt) ? 1 : 0;
    {
        std::lock_guard lock(s.m);
        s.nt4Mode = nt4;
        s.modeChosen = true;
    }
    if (!nt4) {
        std::lock_guard lock(s.m);
        // The setup library finds the pipe driver's interfaces, so it is loaded for that flavour
        // and not for NT4.
        loadSetupApi(s);
    }
    return nt4;
}

int ParseVidPid(char* vendor5, int* product, const std::string& path) {
    size_t p = path.find("&pid_");
    if (p == std::string::npos) return 0;
    int id = 0;
    // Reads up to four decimal digits and stops at the first other character: "&pid_0012" gives
    // 12. The markers are matched in lower case, and neither output is written unless both are
    // present.
    for (size_t i = p + 5; i < path.size() && i < p + 9 && path[i] >= '0' && path[i] <= '9'; ++i)
        id = id * 10 + (path[i] - '0');
    size_t v = path.find("#vid_");
    if (v == std::string::npos) return 0;
    if (product) *product = id;
    if (vendor5) {
        // The marker was found, so v + 5 is at most the path's size and the subtraction cannot
        // wrap. A path ending early gives a shorter vendor text.
        size_t n = std::min<size_t>(4, path.size() - (v + 5));
        memcpy(vendor5, path.data() + v + 5, n);
        vendor5[n] = '\0';
    }
    return 1;
}

std::string usbDevicePath() {
    std::lock_guard lock(st().m);
    return st().devicePath;
}

int DriverOpenUsb() {
    usbTrace(1, "DriverOpenUsb start ...");
    DriverState& s = st();
    if (!s.modeChosen) USB_DriverMode(0);
    bool opened;
    {
        // The inner block gives the device semaphore back before the failure path calls
        // DriverCloseUsb, which takes it for itself.
        DeviceLock lock;
        if (!lock.held) return 0;
        opened = s.nt4Mode ? openNt4(s) : openInterface(s);
    }
    if (opened) {
        usbTrace(1, "DriverOpenUsb 1");
        return 1;
    }
    // What did open stays open while handles are kept between exchanges.
    DriverCloseUsb();
    usbTrace(-1, "E\t\tDriverOpenUsb 0");
    return 0;
}

int DriverCloseUsb() {
    usbTrace(1, "DriverCloseUsb start ...");
    DeviceLock lock;
    if (!lock.held) return 0;
    DriverState& s = st();
    {
        std::lock_guard g(s.m);
        // The NT4 handle is closed on each call, whatever the reopen flag says. The return value
        // is 0 on every path, so it tells the caller nothing.
        if (s.nt4Mode) {
            if (valid(s.nt4) && !usb::close(s.nt4)) usbTrace(-1, "E\t\tCloseHandle(hUsbbulk) 0");
            s.nt4 = usb::kInvalidHandle;
        } else if (reopenFlag == 1) {
            // The pipes are closed before the device, the reverse of the order in which they were
            // opened.
            closeHandle(s.pipes[2]);
            closeHandle(s.pipes[1]);
            closeHandle(s.pipes[0]);
            closeHandle(s.device);
        }
    }
    usbTrace(1, "DriverCloseUsb end");
    return 0;
}

int DriverWrite(const uint8_t* buffer, uint32_t length) {
    usbTrace(1, "DriverWrite start ...");
    DeviceLock lock;
    if (!lock.held) return 0;
    if (st().nt4Mode) {
        usb::Transfer t = usb::write(nt4Handle(), buffer, length, kNt4TimeoutMs);
        if (!t.ok) {
            usbTrace(-1, t.timedOut ? "E\t\tDriverWrite.WriteFile TIMEOUT" : "E\t\tDriverWrite.WriteFile ERROR");
            return 0;
        }
        if (t.bytes != length) {
            usbTraceInt(-1, "E\t\tDriverWrite.WriteFile: WriteLen = %d; nBytesWrite = %d", int(length), int(t.bytes));
            return 0;
        }
        usbTrace(1, "DriverWrite.WriteFile 1");
        return 1;
    }
    usb::Handle h = pipeHandle(usb::kCommandPipe);
    if (!valid(h)) {
        usbTrace(-1, "DriverWrite INVALID_HANDLE_VALUE");
        return 0;
    }
    usb::Transfer t = usb::write(h, buffer, length, kTransferTimeoutMs);
    if (!t.ok) {
        if (t.timedOut)
            usbTraceInt(-1, "E\t\tDriverWrite.waitEvent %d", int(t.error));
        else
            usbTraceInt(-1, "E\t\tDriverWrite.GetLastError: %d", int(t.error));
        logDriverStatus("DriverWrite");
        usbTrace(-1, "E\t\tDriverWrite.WriteFile");
        return 0;
    }
    // A short write is a failure even though the transfer itself succeeded: part of a command is
    // of no use to the caller.
    if (t.bytes != length) {
        usbTraceInt(-1, "E\t\tDriverWrite.WriteFile: WriteLen = %d; nBytesWrite = %d", int(length), int(t.bytes));
        return 0;
    }
    usbTraceInt(1, "DriverWrite %d", 1);
    return 1;
}

int DriverReadFifo(uint8_t* buffer, uint32_t* count) {
    usbTrace(1, "DriverReadFifo start ...");
    if (!count) return 0;
    DeviceLock lock;
    if (!lock.held) return 0;
    // On entry count holds the bytes wanted, on return those received. If 64 are wanted and 10
    // arrive, both flavours set it to 10, but NT4 returns 1 and the pipe flavour 0.
    uint32_t wanted = *count;
    if (st().nt4Mode) {
        usb::Handle h = nt4Handle();
        // NT4 has one handle for all traffic, so the reply pipe must be selected before the read.
        if (!usb::selectPipe(h, kNt4PipeReply, kNt4TimeoutMs).ok) {
            usbTrace(-1, "DriverReadFifo DEVICEIO");
            return 0;
        }
        usb::Transfer t = usb::read(h, buffer, wanted, kNt4TimeoutMs);
        if (!t.ok || t.bytes == 0) {
            usbTrace(-1, t.timedOut ? "DriverReadFifo TIMEOUT" : "DriverReadFifo ERROR");
            return 0;
        }
        *count = t.bytes; // this flavour accepts a short reply
        usbTrace(1, "DriverReadFifo 1");
        return 1;
    }
    usb::Handle h = pipeHandle(usb::kReplyPipe);
    if (!valid(h)) {
        usbTrace(-1, "DriverReadFifo INVALID_HANDLE_VALUE");
        return 0;
    }
    usb::Transfer t = usb::read(h, buffer, wanted, kTransferTimeoutMs);
    *count = t.bytes;
    if (!t.ok) {
        if (t.timedOut)
            usbTraceInt(-1, "E\t\tDriverReadFifo.waitEvent %d", int(t.error));
        else
            usbTraceInt(-1, "E\t\tDriverReadFifo.GetLastError: %d", int(t.error));
        logDriverStatus("DriverReadFifo");
        usbTrace(-1, "E\t\tDriverReadFifo.ReadFile");
        return 0;
    }
    if (t.bytes != wanted) {
        usbTraceInt(-1, "E\t\tDriverReadFifo.ReadFile: TmpInt = %d; nBytesRead = %d", int(wanted), int(t.bytes));
        return 0;
    }
    usbTraceInt(1, "DriverReadFifo %d", 1);
    return 1;
}

int DriverReadDma(uint8_t* buffer, uint32_t* count) {
    usbTrace(1, "DriverReadDma start ...");
    if (!count) return 0;
    uint32_t total = *count;
    // Nothing to read is a success, decided before the buffer is tested and without taking the
    // semaphore.
    if (total == 0) return 1;
    if (!buffer) return 0;
    DeviceLock lock;
    if (!lock.held) return 0;
    if (st().nt4Mode) {
        usb::Handle h = nt4Handle();
        if (!usb::selectPipe(h, kNt4PipeBulk, kNt4TimeoutMs).ok) {
            usbTrace(-1, "DriverReadDma DEVICEIO");
            return 0;
        }
        uint32_t done = 0;
        while (done < total) {
            uint32_t piece = std::min<uint32_t>(total - done, uint32_t(plat::usb::kNt4BulkPiece));
            usb::Transfer t = usb::read(h, buffer + done, piece, kNt4TimeoutMs);
            // An empty read counts as an error; without that test the loop would make no progress
            // and never end.
            if (!t.ok || t.bytes == 0) {
                usbTrace(-1, t.timedOut ? "DriverReadDma TIMEOUT" : "DriverReadDma ERROR");
                return 0;
            }
            // Pieces may come short: the next one continues where this one ended.
            done += t.bytes;
            *count = t.bytes;
        }
        usbTrace(1, "DriverReadDma 1");
        return 1;
    }
    usb::Handle h = pipeHandle(usb::kBulkPipe);
    if (!valid(h)) {
        usbTrace(-1, "DriverReadDma INVALID_HANDLE_VALUE");
        return 0;
    }
    uint32_t done = 0;
    while (done < total) {
        // Large reads are split: a total of two and a half limits goes as two full pieces and a
        // half one. Unlike the NT4 loop, each piece must arrive whole.
        uint32_t piece = std::min<uint32_t>(total - done, uint32_t(plat::usb::kMaxBulkPiece));
        usb::Transfer t = usb::read(h, buffer + done, piece, kTransferTimeoutMs);
        if (!t.ok) {
            if (t.timedOut) usbTraceInt(-1, "E\t\tDriverReadDma.waitEvent %d", int(t.error));
            usbTraceInt(-1, "E\t\tDriverReadDma.GetLastError: %d", int(t.error));
            logDriverStatus("DriverReadDma");
            usbTrace(-1, "E\t\tDriverReadDma.ReadFile");
            return 0;
        }
        if (t.bytes != piece) {
            usbTraceInt(-1, "E\t\tDriverReadDma.ReadFile: bytes = %d; nBytesRead = %d", int(piece), int(t.bytes));
            return 0;
        }
        done += piece;
    }
    usbTraceInt(1, "DriverReadDma %d", 1);
    return 1;
}

int DriverStatusIoctl(char* text256) {
    // The NT4 flavour has no status request, so it gets 0 without waiting for the semaphore.
    if (!text256 || st().nt4Mode) return 0;
    DeviceLock lock;
    if (!lock.held) return 0;
    return statusRequestHeld(text256) ? 1 : 0;
}

int DriverGetDriverStatusIOctl(char* text256) {
    usbTrace(1, "DriverGetDriverStatusIOctl start ...");
    int r = DriverStatusIoctl(text256);
    if (r)
        usbTraceInt(1, "DriverGetDriverStatusIOctl %d", r);
    else
        usbTraceInt(-1, "E\t\t\tDriverGetDriverStatusIOctl %d", int(usb::lastError()));
    return r;
}

// Waits up to 5 seconds. Each 1 must be matched by one ResetSema; DeviceLock does this for the
// routines above.
int CreateSema() { return takeSemaphore(false) ? 1 : 0; }

int ResetSema() {
    usbTrace(1, "ResetSema(hSemaUSB) ...");
    releaseSemaphore(false);
    usbTrace(1, "ResetSema(hSemaUSB)");
    return 1;
}

int USBLockProt() {
    if (!takeSemaphore(true)) return 0;
    // Set after the wait succeeded, and per thread, so ResetSemaProt must run on the thread that
    // called this.
    protHeldHere = true;
    return 1;
}

bool protocolLockHeld() { return protHeldHere; }

BackToBackExchanges::BackToBackExchanges() {
    std::lock_guard lock(st().m);
    // If the protocol semaphore has not been created yet, the pointer is null and the object has
    // no effect.
    semaphore_ = st().semaProt.get();
    if (semaphore_) semaphore_->linger(true);
}

BackToBackExchanges::~BackToBackExchanges() {
    std::lock_guard lock(st().m);
    // DriverFreeSetupApi may have destroyed the semaphore since the constructor ran. The
    // comparison keeps the old pointer from being used then.
    if (semaphore_ && semaphore_ == st().semaProt.get()) semaphore_->linger(false);
}

int ResetSemaProt() {
    usbTrace(1, "ResetSema(hSemaProt) ...");
    // A thread that does not hold the semaphore must not release another thread's hold, so it just
    // logs. The result is 1 either way.
    if (protHeldHere) {
        protHeldHere = false;
        releaseSemaphore(true);
    } else {
        usbTraceInt(-1, "E\t\t\tResetSema(hSemaProt) GetModuleHandle: %d", 0);
    }
    usbTrace(1, "ResetSema(hSemaProt)");
    return 1;
}

int USB_SetReopen(int value) {
    // The value counts only while the transfer error flag is set: with the flag at 0, a call with
    // 1 still stores 0. Callers must therefore set that flag first.
    reopenFlag = transferErrorFlag ? value : 0;
    return reopenFlag;
}

// Returns the previous delay, so a caller can put it back.
int USB_SetReopenDelay(int ms) { return st().reopenDelay.exchange(ms); }

int usbReopenDelay() { return st().reopenDelay; }

int DriverCloseAll() {
    DriverState& s = st();
    std::lock_guard g(s.m);
    // The link is cut before the device semaphore is destroyed, or the protocol semaphore would
    // keep a dangling pointer. The mutex alone is taken here, so exchanges must have ended first.
    if (s.semaProt) s.semaProt->setInner(nullptr);
    s.semaUsb.reset();
    closeHandle(s.device);
    for (auto& p : s.pipes) closeHandle(p);
    closeHandle(s.nt4);
    return 1;
}

int DriverFreeSetupApi() {
    DriverState& s = st();
    std::lock_guard g(s.m);
    if (s.setup.module) plat::freeModule(s.setup.module);
    // The pointers lead into the unloaded library, so the table is emptied. The chosen mode is
    // kept, and DriverOpenUsb will not reload the library by itself: USB_DriverMode(0) must be
    // called first.
    s.setup = SetupApi{};
    s.semaProt.reset();
    return 1;
}

void usbDriverResetForTest() {
    // Both calls lock the mutex themselves, so they must come before the guard below.
    DriverCloseAll();
    DriverFreeSetupApi();
    DriverState& s = st();
    std::lock_guard g(s.m);
    s.nt4Mode = 0;
    s.modeChosen = false;
    s.devicePath.clear();
    protHeldHere = false;
    s.reopenDelay = 10;
    reopenFlag = 1;
    transferErrorFlag = 1;
}
