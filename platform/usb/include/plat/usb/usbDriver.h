// The USB bulk driver as the device link uses it: handles on an interface path, on its pipes or on the
// single device of the old flavour; timed transfers that are cancelled when they do not finish in time;
// device control requests; the calling thread's last error.
//
// Paths come as the system gave them: '\' separates like '/'.
//   <interface path>             the device handle (driver status request only)
//   <interface path>\PIPE00..02  commands (write), acknowledges and replies (read), bulk data (read)
//   \\.\kovausb0                 the single device of the NT 4.0 flavour (select a pipe, then read or write);
//                                it opens only while osVersion() reports NT 4.0
// Opens are never exclusive: any number of handles, threads and processes may hold the same pipe.
//
// A transfer moves one message. A read that returns fewer bytes than asked is reported as it came
// (ok, with its byte count): the caller decides, and a short transfer never counts as complete. A read
// whose message is longer than the buffer fails (kErrorMoreData) and the rest of the message is lost.
// A transfer that does not finish within its time-out is cancelled before the call returns: the
// device is told to drop what it still holds for this process on that pipe, and whatever already
// arrived is discarded, so no late answer is ever read by the next transfer.
#pragma once
#include <cstdint>
#include <string_view>

namespace plat::usb {

using Handle = intptr_t;
inline constexpr Handle kInvalidHandle = -1;

// The error numbers the stand-in reports, with the values the system's last-error used.
enum Error : uint32_t {
    kErrorSuccess = 0,
    kErrorInvalidFunction = 1,       // request not served by this kind of handle
    kErrorFileNotFound = 2,          // nothing to open at the path
    kErrorInvalidHandle = 6,         // not an open handle
    kErrorGenFailure = 31,           // the device refused the request
    kErrorInvalidParameter = 87,     // bad buffer or length
    kErrorSemTimeout = 121,          // time-out; the transfer was cancelled
    kErrorMoreData = 234,            // the message was longer than the buffer
    kErrorOperationAborted = 995,    // the handle was closed while the transfer waited
    kErrorDeviceNotConnected = 1167, // the device left the bus or dropped the connection
};

struct Transfer {
    bool ok = false;       // the request finished; bytes tells how many moved
    bool timedOut = false; // it did not finish within its time-out and was cancelled
    uint32_t bytes = 0;    // bytes moved (for a failed read: bytes copied before the failure)
    uint32_t error = kErrorSuccess;
    // Finished with exactly the wanted byte count.
    bool complete(uint32_t wanted) const { return ok && bytes == wanted; }
};

Handle open(std::string_view path);
// False (kErrorInvalidHandle) for a handle that is not open.
bool close(Handle h);

// Time-outs are clock milliseconds (the test time scale applies); -1 waits without limit.
Transfer write(Handle h, const void* data, uint32_t length, int64_t timeoutMs);
Transfer read(Handle h, void* buffer, uint32_t length, int64_t timeoutMs);
// Device control request: kIoctlGetStatus on a device handle (256-byte buffer in and out, the status text
// back), kIoctlSelectPipe on the single device (4-byte pipe index in, nothing out). bytes = bytes returned.
Transfer ioControl(Handle h, uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                   int64_t timeoutMs);
// The two requests in their own shape.
Transfer statusRequest(Handle device, char* text256, int64_t timeoutMs);
Transfer selectPipe(Handle nt4Device, uint32_t index, int64_t timeoutMs);

// The error of this thread's last failed call above; kErrorSuccess after a successful one.
uint32_t lastError();

// What the system reports about itself: the setting CQ_OS_VERSION "nt4" gives NT 4.0 (4.0, NT family),
// "win95" gives 4.0 of the Windows 95 family, anything else a current NT-family system.
struct OsVersion {
    uint32_t major = 6;
    uint32_t minor = 1;
    uint32_t platformId = 2; // 1 Windows 95 family, 2 NT family
};
OsVersion osVersion();
inline constexpr uint32_t kPlatformWin95 = 1;
inline constexpr uint32_t kPlatformNt = 2;

} // namespace plat::usb
