/*
 * Turns paths into handles and routes each transfer to the code for its kind of handle. open fills
 * a Channel with its kind and socket path, connects it and adds it to the handle table. Later
 * calls look the channel up, take its io lock and pass it to the pipe, NT 4.0 or status functions
 * according to kind. Results go through detail::finish, and open and close set the error
 * themselves, so lastError() reflects the latest call on the thread.
 */
#include "plat/usb/usbDriver.h"
#include "channelIo.h"
#include "handleTable.h"
#include "nt4Transfers.h"
#include "pipeTransfers.h"
#include "plat/path.h"
#include "plat/usb/deviceLayout.h"
#include "plat/usb/seqSocket.h"

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

namespace plat::usb {
namespace {

using detail::Channel;
using detail::Kind;

constexpr int64_t kConnectMs = 1000;

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Compares without regard to case; open then builds the socket path from kPipeNames, so "pipe01"
// reaches PIPE01.
int pipeIndex(std::string_view name) {
    for (int i = 0; i < 3; ++i)
        if (name.size() == 6 && strncasecmp(name.data(), kPipeNames[i], 6) == 0) return i;
    return -1;
}

// Expects '/' separators, so the path must have been through path::fromOutside: "//./kovausb0"
// matches, a plain "kovausb0" does not.
bool isNt4Path(const std::string& p) {
    std::string tail = std::string("/") + kNt4DeviceName;
    return p.size() > tail.size() && p.compare(p.size() - tail.size(), tail.size(), tail) == 0 &&
           p.rfind("//./", 0) == 0;
}

Handle fail(uint32_t error) {
    detail::setLastError(error);
    return kInvalidHandle;
}

// Errors meaning that nobody serves the path count as not found; others, such as ETIMEDOUT from a
// full backlog, become a general failure.
uint32_t connectError(int e) {
    return (e == ENOENT || e == ECONNREFUSED || e == ENOTDIR || e == ENAMETOOLONG) ? kErrorFileNotFound
                                                                                   : kErrorGenFailure;
}

Handle connectChannel(std::shared_ptr<Channel> c) {
    c->fd = seq::connectTo(c->socketPath, kConnectMs);
    if (c->fd < 0) {
        // Copied at once, since tracing may change errno.
        int e = errno;
        detail::traceFailure("open failed:", c->socketPath, std::strerror(e));
        return fail(connectError(e));
    }
    detail::setLastError(kErrorSuccess);
    return detail::add(std::move(c));
}

Transfer invalid(uint32_t error = kErrorInvalidHandle) {
    Transfer t;
    t.error = error;
    return detail::finish(t);
}

} // namespace

Handle open(std::string_view rawPath) {
    std::string p = path::fromOutside(rawPath);
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (p.empty()) return fail(kErrorFileNotFound);
    auto c = std::make_shared<Channel>();
    // Tested before the pipe and interface forms, because this path would otherwise be taken for
    // an interface folder.
    if (isNt4Path(p)) {
        // The single device exists only on the system it was made for.
        if (osVersion().major != 4 || osVersion().platformId != kPlatformNt) return fail(kErrorFileNotFound);
        c->kind = Kind::Nt4;
        c->socketPath = deviceRoot() + "/" + kNt4DeviceName;
        return connectChannel(std::move(c));
    }
    size_t slash = p.find_last_of('/');
    std::string_view last =
        slash == std::string::npos ? std::string_view(p) : std::string_view(p).substr(slash + 1);
    int pipe = pipeIndex(last);
    // A pipe name without a folder in front is not a pipe path and is treated as an interface path
    // below.
    if (pipe >= 0 && slash != std::string::npos) {
        c->kind = Kind::Pipe;
        c->pipe = pipe;
        c->folder = p.substr(0, slash);
        c->socketPath = c->folder + "/" + kPipeNames[pipe];
        // c is copied, not moved, because makeWaitable still needs the channel.
        Handle h = connectChannel(c);
        if (h != kInvalidHandle && !detail::makeWaitable(*c)) {
            // close records success as the last error, so fail must come after it.
            close(h);
            return fail(kErrorGenFailure);
        }
        return h;
    }
    // The interface path itself: the handle of the driver status request.
    c->kind = Kind::Device;
    c->folder = p;
    c->socketPath = p + "/" + kDeviceSocketName;
    // Without a DEVICE socket, a PIPE00 entry still proves the interface is there. The handle then
    // keeps fd at -1, and a status request on it fails with kErrorGenFailure.
    if (exists(c->socketPath)) return connectChannel(std::move(c));
    if (!exists(p + "/" + kPipeNames[0])) return fail(kErrorFileNotFound);
    detail::setLastError(kErrorSuccess); // an interface whose driver has no status channel
    return detail::add(std::move(c));
}

// Does not take the io lock here: a waiting transfer holds it, and closing is what wakes that
// transfer.
bool close(Handle h) {
    if (!detail::remove(h)) {
        detail::setLastError(kErrorInvalidHandle);
        return false;
    }
    detail::setLastError(kErrorSuccess);
    return true;
}

Transfer write(Handle h, const void* data, uint32_t length, int64_t timeoutMs) {
    // This shared_ptr keeps the channel and its mutex alive if another thread closes the handle
    // meanwhile. The lock is declared after it and so is released first.
    auto c = detail::find(h);
    if (!c) return invalid();
    // A null pointer is accepted with length 0, which sends an empty block.
    if (!data && length) return invalid(kErrorInvalidParameter);
    std::lock_guard lock(c->io);
    switch (c->kind) {
    case Kind::Pipe:
        return detail::finish(detail::pipeWrite(*c, data, length, timeoutMs));
    case Kind::Nt4:
        return detail::finish(detail::nt4Write(*c, data, length, timeoutMs));
    case Kind::Device:
        break;
    }
    return invalid(kErrorInvalidFunction);
}

Transfer read(Handle h, void* buffer, uint32_t length, int64_t timeoutMs) {
    auto c = detail::find(h);
    if (!c) return invalid();
    if (!buffer && length) return invalid(kErrorInvalidParameter);
    // The time-out starts only once the lock is held, so a read queued behind another transfer can
    // take longer than timeoutMs in total.
    std::lock_guard lock(c->io);
    switch (c->kind) {
    case Kind::Pipe:
        return detail::finish(detail::pipeRead(*c, buffer, length, timeoutMs));
    case Kind::Nt4:
        return detail::finish(detail::nt4Read(*c, buffer, length, timeoutMs));
    case Kind::Device:
        break;
    }
    return invalid(kErrorInvalidFunction);
}

Transfer ioControl(Handle h, uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                   int64_t timeoutMs) {
    auto c = detail::find(h);
    if (!c) return invalid();
    std::lock_guard lock(c->io);
    // The code and the kind of handle must match; a status request on a pipe, for example, ends in
    // kErrorInvalidFunction.
    if (code == kIoctlGetStatus && c->kind == Kind::Device) {
        if (!in || !out || inLength < kStatusMessageSize || outLength < kStatusMessageSize)
            return invalid(kErrorInvalidParameter);
        uint8_t request[kStatusMessageSize];
        // The request is copied before anything is written to out, so in and out may be the same
        // buffer.
        std::memcpy(request, in, sizeof request);
        return detail::finish(detail::deviceStatus(*c, request, out, timeoutMs));
    }
    if (code == kIoctlSelectPipe && c->kind == Kind::Nt4) {
        if (!in || inLength < 4) return invalid(kErrorInvalidParameter);
        uint32_t index;
        // memcpy because in need not be aligned for a uint32_t. Bytes after the first four are
        // ignored.
        std::memcpy(&index, in, 4);
        return detail::finish(detail::nt4SelectPipe(*c, index, timeoutMs));
    }
    return invalid(kErrorInvalidFunction);
}

// text256 must have room for kStatusMessageSize bytes: the whole message is copied there, not just
// the text.
Transfer statusRequest(Handle device, char* text256, int64_t timeoutMs) {
    char request[kStatusMessageSize] = {kStatusQuery};
    return ioControl(device, kIoctlGetStatus, request, sizeof request, text256, kStatusMessageSize,
                     timeoutMs);
}

Transfer selectPipe(Handle nt4Device, uint32_t index, int64_t timeoutMs) {
    return ioControl(nt4Device, kIoctlSelectPipe, &index, sizeof index, nullptr, 0, timeoutMs);
}

} // namespace plat::usb
