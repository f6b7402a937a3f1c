/*
 * Opens and queries Unix sequenced-packet sockets and turns clock time-outs into real deadlines.
 * listenAt and connectTo first build an Address, then bind or connect a non-blocking socket with
 * it. The Address must live until that call is done, because a long path runs through the folder
 * descriptor it owns. Both report failure as -1 with errno, so the cleanup on the way out
 * preserves errno. Deadline counts on the monotonic clock, so setting the system time does not
 * move it.
 */
#include "plat/usb/seqSocket.h"
#include "plat/clock.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace plat::usb::seq {
namespace {

int64_t realUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// A socket address for path; long paths go through an O_PATH descriptor of the folder.
class Address {
  public:
    explicit Address(const std::string& path) {
        std::memset(&addr_, 0, sizeof addr_);
        addr_.sun_family = AF_UNIX;
        std::string target = path;
        // The closing NUL needs a byte too: with the 108 bytes Linux gives sun_path, 107
        // characters fit directly and 108 already go through the folder.
        if (path.size() >= sizeof addr_.sun_path) {
            size_t slash = path.find_last_of('/');
            // A bare name belongs to the current folder, and "/name" keeps "/" as its folder
            // instead of an empty string.
            std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
            std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
            dirFd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (dirFd_ < 0) return;
            target = "/proc/self/fd/" + std::to_string(dirFd_) + "/" + name;
            if (target.size() >= sizeof addr_.sun_path) {
                errno = ENAMETOOLONG;
                return;
            }
        }
        std::memcpy(addr_.sun_path, target.data(), target.size());
        // The terminating NUL comes from the memset above; the + 1 counts it.
        length_ = socklen_t(offsetof(sockaddr_un, sun_path) + target.size() + 1);
        ok_ = true;
    }
    ~Address() {
        if (dirFd_ >= 0) {
            // The caller reads errno after this destructor has run, and close could overwrite it.
            int e = errno;
            ::close(dirFd_);
            errno = e;
        }
    }
    Address(const Address&) = delete;
    Address& operator=(const Address&) = delete;
    bool ok() const { return ok_; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr_); }
    socklen_t length() const { return length_; }

  private:
    sockaddr_un addr_;
    socklen_t length_ = 0;
    int dirFd_ = -1;
    bool ok_ = false;
};

int newSocket() {
    return ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

} // namespace

int listenAt(const std::string& path, int backlog) {
    Address a(path);
    if (!a.ok()) return -1;
    int fd = newSocket();
    if (fd < 0) return -1;
    ::unlink(path.c_str());
    // bind refuses a path that already exists, which is why the unlink comes first.
    if (::bind(fd, a.get(), a.length()) != 0 || ::listen(fd, backlog) != 0) {
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

int connectTo(const std::string& path, int64_t timeoutMs) {
    Address a(path);
    if (!a.ok()) return -1;
    int fd = newSocket();
    if (fd < 0) return -1;
    Deadline deadline(timeoutMs);
    for (;;) {
        // Tried at least once, even when the time-out is 0.
        if (::connect(fd, a.get(), a.length()) == 0) return fd;
        int e = errno;
        if (e == EINTR) continue;
        if (e == EAGAIN && !deadline.passed()) {
            // The listener's backlog is full: it has not accepted yet.
            timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
            continue;
        }
        ::close(fd);
        // EAGAIN gets here only once the deadline has passed. isLive depends on this separate
        // code.
        errno = e == EAGAIN ? ETIMEDOUT : e;
        return -1;
    }
}

bool isLive(const std::string& path) {
    int fd = connectTo(path, 200);
    // A backlog that stays full still belongs to a listener, so a time-out counts as live.
    if (fd < 0) return errno == ETIMEDOUT;
    ::close(fd);
    return true;
}

pid_t peerPid(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return 0;
    return cred.pid;
}

void setSendBuffer(int fd, int bytes) {
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

int unreadOutput(int fd) {
    int n = 0;
    if (::ioctl(fd, SIOCOUTQ, &n) != 0) return -1;
    return n;
}

Deadline::Deadline(int64_t clockMs) : endUs_(clockMs < 0 ? -1 : realUs() + plat::realWaitUs(clockMs)) {}

int Deadline::pollMs() const {
    if (endUs_ < 0) return -1;
    int64_t left = endUs_ - realUs();
    if (left <= 0) return 0;
    // Rounded up so that poll does not return just before the deadline: 1500 us left gives 2 ms, 1
    // us gives 1 ms. Very long waits are capped at INT_MAX.
    int64_t ms = (left + 999) / 1000;
    return ms > INT_MAX ? INT_MAX : int(ms);
}

bool Deadline::passed() const {
    return endUs_ >= 0 && realUs() >= endUs_;
}

} // namespace plat::usb::seq
