#include "channelIo.h"
#include "plat/msgbox.h"

#include <algorithm>

#include "plat/clock.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace plat::usb::detail {
namespace {

// Waits for the events on fd; false when the deadline passed first.
bool waitFor(int fd, short events, const seq::Deadline& deadline, short& revents) {
    for (;;) {
        pollfd p{fd, short(events | POLLRDHUP), 0};
        int n = ::poll(&p, 1, deadline.pollMs());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        revents = p.revents;
        return true;
    }
}

bool hungUp(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR));
}

// What a receive that returned n (errno set when negative) ends in, when it ends the receive: a message,
// an empty message, or the end of the connection. False when the receive is to wait or to fail.
bool receiveEnded(int fd, ssize_t n, size_t length, IoResult& r) {
    if (n > 0) {
        r = size_t(n) > length ? IoResult{Io::TooLong, length} : IoResult{Io::Done, size_t(n)};
        return true;
    }
    if (n == 0) { // end of the connection, or an empty message
        r = {hungUp(fd) ? Io::Hangup : Io::Done, 0};
        return true;
    }
    if (errno != ECONNRESET && errno != ENOTCONN && errno != EPIPE) return false;
    r = {Io::Hangup, 0};
    return true;
}

} // namespace

IoResult sendMessage(int fd, const void* data, size_t length, const seq::Deadline& deadline) {
    for (;;) {
        ssize_t n = ::send(fd, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) return {Io::Done, size_t(n)};
        if (errno == EINTR) continue;
        if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN) return {Io::Hangup, 0};
        if (errno == EMSGSIZE) return {Io::TooLong, 0};
        if (errno != EAGAIN) return {Io::Failed, 0};
        short revents = 0;
        if (!waitFor(fd, POLLOUT, deadline, revents)) return {Io::TimedOut, 0};
        if ((revents & (POLLHUP | POLLERR)) && !(revents & POLLOUT)) return {Io::Hangup, 0};
    }
}

IoResult receiveMessage(int fd, void* buffer, size_t length, const seq::Deadline& deadline) {
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, length, MSG_DONTWAIT | MSG_TRUNC);
        if (IoResult r; receiveEnded(fd, n, length, r)) return r;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return {Io::Failed, 0};
        short revents = 0;
        if (!waitFor(fd, POLLIN, deadline, revents)) return {Io::TimedOut, 0};
        if ((revents & (POLLHUP | POLLERR)) && !(revents & POLLIN)) return {Io::Hangup, 0};
    }
}

bool makeWaitable(Channel& c) {
    const int flags = ::fcntl(c.fd, F_GETFL);
    return flags >= 0 && ::fcntl(c.fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

IoResult receiveWaiting(Channel& c, void* buffer, size_t length, int64_t timeoutMs) {
    const seq::Deadline deadline(timeoutMs);
    // The first receive waits the whole time-out, set on the socket only when it differs from the last
    // one; after an interruption it waits what is left.
    int64_t waitUs = timeoutMs < 0 ? 0 : plat::realWaitUs(timeoutMs);
    if (timeoutMs >= 0 && waitUs <= 0) return receiveMessage(c.fd, buffer, length, deadline);
    for (;;) {
        if (waitUs != c.receiveTimeoutUs) {
            timeval tv{time_t(waitUs / 1000000), suseconds_t(waitUs % 1000000)};
            if (::setsockopt(c.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
                return receiveMessage(c.fd, buffer, length, deadline);
            c.receiveTimeoutUs = waitUs;
        }
        const ssize_t n = ::recv(c.fd, buffer, length, MSG_TRUNC);
        if (IoResult r; receiveEnded(c.fd, n, length, r)) return r;
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return {Io::Failed, 0};
        if (deadline.passed()) return {Io::TimedOut, 0};
        if (timeoutMs >= 0) { // interrupted, or woken early: wait for the rest
            const int ms = deadline.pollMs();
            waitUs = std::max<int64_t>(1, int64_t(ms) * 1000);
        }
    }
}

void discardQueued(int fd) {
    char sink[256];
    for (int i = 0; i < 1 << 20; ++i) {
        ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        if (n == 0 && hungUp(fd)) return;
    }
}

void traceFailure(const char* what, const std::string& path, const std::string& detail) {
    std::string line = std::string("usb: ") + what + " " + path + ": " + detail;
    plat::trace(line.c_str());
}

uint32_t errorOf(Io io, const Channel& c) {
    switch (io) {
    case Io::Done:
        return kErrorSuccess;
    case Io::TimedOut:
        return kErrorSemTimeout;
    case Io::Hangup:
        return c.closed ? kErrorOperationAborted : kErrorDeviceNotConnected;
    case Io::TooLong:
        return kErrorMoreData;
    case Io::Failed:
        break;
    }
    return kErrorGenFailure;
}

} // namespace plat::usb::detail
