// Unix sequenced-packet sockets at file paths of any length, shared by the USB stand-in and the simulator.
//
// A path that does not fit a socket address is reached through a descriptor of its folder, so deep
// temporary folders work as well as short ones. Every descriptor is close-on-exec and non-blocking.
#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace plat::usb::seq {

// A listening socket bound at path (an old socket file there is replaced); -1 with errno on failure.
int listenAt(const std::string& path, int backlog = 64);
// A connection to the socket at path. A full backlog is retried until timeoutMs (clock ms) has passed;
// -1 with errno on failure (ENOENT: no such socket, ECONNREFUSED: nobody listens, ETIMEDOUT).
int connectTo(const std::string& path, int64_t timeoutMs = 1000);
// Whether something listens at path.
bool isLive(const std::string& path);
// The process on the other end of a connection, 0 when unknown.
pid_t peerPid(int fd);
// Sets the send buffer to at least bytes (as far as the system allows).
void setSendBuffer(int fd, int bytes);
// Bytes this end has sent that the peer has not read yet; -1 when unknown.
int unreadOutput(int fd);

// Real-time deadlines for poll: the clock milliseconds of a time-out turned into a real deadline.
class Deadline {
  public:
    explicit Deadline(int64_t clockMs); // -1: none
    // Poll time-out in real milliseconds (rounded up), -1 for none, 0 when passed.
    int pollMs() const;
    bool passed() const;

  private:
    int64_t endUs_; // real microseconds on the monotonic clock, -1 for none
};

} // namespace plat::usb::seq
