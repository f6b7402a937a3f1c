#include "pipeTransfers.h"
#include "channelIo.h"
#include "plat/usb/deviceLayout.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace plat::usb::detail {
namespace {

// How long a cancel may wait for the device to confirm it (clock ms).
constexpr int64_t kCancelMs = 500;

// One request on a fresh connection to the folder's DEVICE socket; false when it got no answer.
bool deviceRequest(const std::string& folder, const uint8_t (&request)[kStatusMessageSize]) {
    int fd = seq::connectTo(folder + "/" + kDeviceSocketName, kCancelMs);
    if (fd < 0) return false;
    seq::Deadline deadline(kCancelMs);
    bool answered = false;
    if (sendMessage(fd, request, sizeof request, deadline).io == Io::Done) {
        uint8_t answer[kStatusMessageSize];
        answered = receiveMessage(fd, answer, sizeof answer, deadline).io == Io::Done;
    }
    ::close(fd);
    return answered;
}

// The cancel of a read that timed out: the device drops what it still holds for this process on the
// pipe (and says so only after everything it already sent is in our queue), then the queue is emptied.
void cancelRead(Channel& c, int64_t timeoutMs) {
    uint8_t request[kStatusMessageSize] = {};
    request[0] = uint8_t(kAbortRequest);
    request[1] = uint8_t(c.pipe);
    bool confirmed = deviceRequest(c.folder, request);
    discardQueued(c.fd);
    traceFailure("read timed out, cancelled:", c.socketPath,
                 std::to_string(timeoutMs) + " ms" +
                     (confirmed ? "" : " (the device did not confirm the cancel)"));
}

} // namespace

Transfer pipeWrite(Channel& c, const void* data, uint32_t length, int64_t timeoutMs) {
    seq::Deadline deadline(timeoutMs);
    IoResult r = sendMessage(c.fd, data, length, deadline);
    if (r.io != Io::Done)
        traceFailure("write failed:", c.socketPath,
                     r.io == Io::TimedOut ? "timed out" : "the device is gone");
    Transfer t;
    t.ok = r.io == Io::Done;
    t.timedOut = r.io == Io::TimedOut;
    t.bytes = uint32_t(r.bytes);
    t.error = errorOf(r.io, c);
    return t;
}

Transfer pipeRead(Channel& c, void* buffer, uint32_t length, int64_t timeoutMs) {
    IoResult r = receiveWaiting(c, buffer, length, timeoutMs);
    if (r.io == Io::TimedOut && !c.closed) cancelRead(c, timeoutMs);
    if (r.io == Io::TooLong)
        traceFailure("read cut:", c.socketPath, "message longer than " + std::to_string(length));
    if (r.io == Io::Hangup && !c.closed) traceFailure("read failed:", c.socketPath, "the device is gone");
    Transfer t;
    t.ok = r.io == Io::Done;
    t.timedOut = r.io == Io::TimedOut;
    t.bytes = uint32_t(r.bytes);
    t.error = errorOf(r.io, c);
    return t;
}

Transfer deviceStatus(Channel& c, const void* request, void* answer, int64_t timeoutMs) {
    Transfer t;
    if (c.fd < 0) {
        t.error = kErrorGenFailure; // this device has no status channel
        return t;
    }
    seq::Deadline deadline(timeoutMs);
    IoResult r = sendMessage(c.fd, request, kStatusMessageSize, deadline);
    uint8_t in[kStatusMessageSize] = {};
    if (r.io == Io::Done) r = receiveMessage(c.fd, in, sizeof in, deadline);
    if (r.io == Io::TimedOut && !c.closed) {
        // A late answer must not meet the next request: start over on a new connection.
        // dup2 keeps the descriptor number, so a close of the handle meanwhile still finds it.
        int fresh = seq::connectTo(c.socketPath, kCancelMs);
        if (fresh >= 0) {
            ::dup3(fresh, c.fd, O_CLOEXEC);
            ::close(fresh);
        }
    }
    t.timedOut = r.io == Io::TimedOut;
    if (r.io != Io::Done) {
        t.error = errorOf(r.io, c);
        return t;
    }
    if (r.bytes != kStatusMessageSize || in[0] == kStatusRefused) {
        t.error = kErrorGenFailure;
        return t;
    }
    in[kStatusMessageSize - 1] = 0;
    std::memcpy(answer, in, kStatusMessageSize);
    t.ok = true;
    t.bytes = uint32_t(std::strlen(reinterpret_cast<char*>(in)) + 1);
    return t;
}

} // namespace plat::usb::detail
