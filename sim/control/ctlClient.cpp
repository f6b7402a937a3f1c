/*
 * Makes one connection per request, sends the verb as a single message and takes the first message
 * that arrives as the whole reply.
 */
#include "control/ctlClient.h"
#include "plat/usb/seqSocket.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace cqsim {

bool controlRequest(const std::string& socketPath, const std::string& verb, std::string& reply,
                    int64_t timeoutMs, std::string& error) {
    int fd = plat::usb::seq::connectTo(socketPath, 2000);
    if (fd < 0) {
        error = "cannot connect to " + socketPath + ": " + std::strerror(errno);
        return false;
    }
    bool ok = false;
    plat::usb::seq::Deadline deadline(timeoutMs);
    // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end the
    // program.
    if (::send(fd, verb.data(), verb.size(), MSG_NOSIGNAL) != ssize_t(verb.size())) {
        error = std::string("send: ") + std::strerror(errno);
    } else {
        // At 1 MiB it holds the longest reply of ControlVerbs, since there is only one receive.
        std::vector<char> buffer(1 << 20);
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            int n = ::poll(&p, 1, deadline.pollMs());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = "no reply in time";
                break;
            }
            ssize_t got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            // A wakeup without data goes back to poll, which keeps to the deadline.
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (got <= 0) {
                error = "the simulator closed the connection";
                break;
            }
            reply.assign(buffer.data(), size_t(got));
            ok = true;
            break;
        }
    }
    ::close(fd);
    return ok;
}

} // namespace cqsim
