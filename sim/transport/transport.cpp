/*
 * Turns poll results on listening sockets and their connections into calls on TransportEvents, and
 * queues the answers going back. A round runs collect, the caller's poll, then dispatch, which
 * matches the results to the list collect left in polled_ and accepts, flushes or reads
 * accordingly. Closing has two steps: close marks the connection and shuts the socket down, and
 * reap later reports it through onClosed and destroys it, so references held during an event stay
 * valid. Single-device answers wait in per-pipe queues until nt4Read asks for data; other answers
 * go straight to the connection's queue.
 */
#include "transport/transport.h"
#include "plat/usb/deviceLayout.h"
#include "plat/usb/seqSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace cqsim {
namespace {

namespace usb = plat::usb;

constexpr int kSendBuffer = 1 << 20;

// recv gives 0 both for an empty message and at the end of the connection. A poll without waiting
// asks whether the peer has hung up, so an empty message from a live peer is still delivered.
bool hungUp(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR));
}

} // namespace

// Connections still open are reported through onClosed here, so the events object and any counter
// array must outlive the transport.
Transport::~Transport() {
    closeAll();
}

bool Transport::listenInterface(const std::string& folder, bool deviceSocket, std::string& error) {
    for (int p = 0; p < 3; ++p) {
        std::string path = folder + "/" + usb::kPipeNames[p];
        int fd = usb::seq::listenAt(path);
        if (fd < 0) {
            // The text is built before the rollback, whose unlink and close calls may overwrite
            // errno.
            error = "cannot listen at " + path + ": " + std::strerror(errno);
            stopInterface();
            return false;
        }
        // The loop index doubles as the endpoint number, so kPipeNames must be in the order of
        // kPipe00, kPipe01 and kPipe02.
        listeners_.push_back({fd, p, path});
    }
    if (deviceSocket) {
        std::string path = folder + "/" + usb::kDeviceSocketName;
        int fd = usb::seq::listenAt(path);
        if (fd < 0) {
            error = "cannot listen at " + path + ": " + std::strerror(errno);
            stopInterface();
            return false;
        }
        listeners_.push_back({fd, kDeviceSocket, path});
    }
    return true;
}

void Transport::closeListener(Listener& l) {
    if (l.fd < 0) return;
    ::unlink(l.path.c_str()); // new connects fail from here on
    ::close(l.fd);
    // The entry stays in the list with fd -1. Erasing it here would shift the indices in polled_
    // when an event stops listeners in the middle of dispatch; collect erases it later.
    l.fd = -1;
}

void Transport::stopInterface() {
    // The comparison relies on the pipes and DEVICE being numbered up to kDeviceSocket, and the
    // single-device and control endpoints above it.
    for (auto& l : listeners_)
        if (l.endpoint <= kDeviceSocket) closeListener(l);
    for (auto& [id, c] : connections_)
        if (c->endpoint <= kDeviceSocket) close(*c, "device left the bus");
}

bool Transport::listenNt4(const std::string& path, std::string& error) {
    int fd = usb::seq::listenAt(path);
    if (fd < 0) {
        error = "cannot listen at " + path + ": " + std::strerror(errno);
        return false;
    }
    listeners_.push_back({fd, kNt4Socket, path});
    return true;
}

void Transport::stopNt4() {
    for (auto& l : listeners_)
        if (l.endpoint == kNt4Socket) closeListener(l);
    for (auto& [id, c] : connections_)
        if (c->endpoint == kNt4Socket) close(*c, "device left the bus");
}

bool Transport::listenControl(const std::string& path, std::string& error) {
    int fd = usb::seq::listenAt(path);
    if (fd < 0) {
        error = "cannot listen at " + path + ": " + std::strerror(errno);
        return false;
    }
    listeners_.push_back({fd, kControlSocket, path});
    return true;
}

void Transport::stopControl() {
    for (auto& l : listeners_)
        if (l.endpoint == kControlSocket) closeListener(l);
    for (auto& [id, c] : connections_)
        if (c->endpoint == kControlSocket) close(*c, "control closed");
}

// Unlike the stop functions, this empties the listener list and reaps at once, so it must not run
// from inside an event: dispatch may still hold a listener index or a connection reference.
void Transport::closeAll() {
    for (auto& l : listeners_)
        closeListener(l);
    listeners_.clear();
    for (auto& [id, c] : connections_)
        close(*c, "simulator stopped");
    reap();
}

// Appends to fds, so the caller passes the size fds had before this call to dispatch as first.
void Transport::collect(std::vector<pollfd>& fds) {
    polled_.clear();
    listeners_.erase(
        std::remove_if(listeners_.begin(), listeners_.end(), [](const Listener& l) { return l.fd < 0; }),
        listeners_.end());
    for (size_t i = 0; i < listeners_.size(); ++i) {
        if (listeners_[i].fd < 0) continue;
        fds.push_back({listeners_[i].fd, POLLIN, 0});
        // Listener index 0 is stored as -1 and index 2 as -3. Connection ids start at 1, so the
        // sign alone tells the two kinds apart.
        polled_.push_back(-int(i) - 1);
    }
    for (auto& [id, c] : connections_) {
        if (c->closing) continue;
        short events = POLLIN | POLLRDHUP;
        // POLLOUT is asked for only while something is queued; an idle socket is normally writable
        // and would make every poll return at once.
        if (!c->queue.empty()) events |= POLLOUT;
        fds.push_back({c->fd, events, 0});
        polled_.push_back(id);
    }
}

void Transport::dispatch(const std::vector<pollfd>& fds, size_t first) {
    // Counts over polled_, which events do not change, so connections accepted during this loop
    // wait for the next collect.
    for (size_t i = 0; i < polled_.size(); ++i) {
        short revents = fds[first + i].revents;
        if (!revents) continue;
        int target = polled_[i];
        if (target < 0) {
            Listener& l = listeners_[size_t(-target - 1)];
            if (l.fd >= 0) accept(l);
            continue;
        }
        auto it = connections_.find(target);
        // An event for an earlier descriptor in this round may have closed this connection.
        if (it == connections_.end() || it->second->closing) continue;
        Connection& c = *it->second;
        // Sending comes first and may close the connection, hence the second look at closing
        // before reading. Hang-ups also go to readFrom, which takes messages still waiting in the
        // socket before it sees the end.
        if (revents & POLLOUT) flush(c);
        if (!c.closing && (revents & (POLLIN | POLLHUP | POLLRDHUP | POLLERR))) readFrom(c, revents);
    }
    reap();
}

void Transport::accept(Listener& l) {
    // At most 64 connections are taken per round; the rest stay in the backlog and the next poll
    // reports the listener again.
    for (int i = 0; i < 64; ++i) {
        int fd = ::accept4(l.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        usb::seq::setSendBuffer(fd, kSendBuffer);
        auto c = std::make_unique<Connection>(nextId_++, fd, l.endpoint, int32_t(usb::seq::peerPid(fd)),
                                              nextOrder_++);
        // The object lives on the heap, so this reference stays good after the unique_ptr moves
        // into the map.
        Connection& ref = *c;
        connections_.emplace(ref.id, std::move(c));
        if (counters_) ++counters_[l.endpoint].opens;
        events_.onOpened(ref);
    }
}

void Transport::readFrom(Connection& c, short revents) {
    // A few messages per round, so that one busy peer does not starve the others.
    for (int round = 0; round < 32 && !c.closing; ++round) {
        // MSG_TRUNC makes recv return the full message size even when the buffer is smaller. A
        // message of 70000 bytes gives n = 70000, but only the 65557 bytes of buffer_ are filled
        // and the rest is discarded.
        ssize_t n = ::recv(c.fd, buffer_.data(), buffer_.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) close(c, "receive failed");
            return;
        }
        if (n == 0 && hungUp(c.fd)) {
            close(c, "closed by the host");
            return;
        }
        size_t size = size_t(n);
        bool truncated = size > buffer_.size();
        if (counters_) {
            ++counters_[c.endpoint].messagesIn;
            counters_[c.endpoint].bytesIn += size;
        }
        size_t have = truncated ? buffer_.size() : size;
        // The handlers get a pointer into the shared buffer_, which the next recv overwrites, so
        // they must copy what they keep. onCommand receives the full size, not the bytes present,
        // and must check truncated before relying on it.
        switch (c.endpoint) {
        case kPipe00:
            events_.onCommand(c, buffer_.data(), size, truncated);
            break;
        case kPipe01:
        case kPipe02:
            events_.onStrayMessage(c, size);
            break;
        case kDeviceSocket:
            events_.onDeviceRequest(c, buffer_.data(), have);
            break;
        case kNt4Socket:
            events_.onNt4Message(c, buffer_.data(), have, truncated);
            break;
        case kControlSocket:
            events_.onControl(c, std::string(reinterpret_cast<const char*>(buffer_.data()), have));
            break;
        }
    }
}

// Order numbers rise with each accept and are not reused, so the highest one marks the latest
// connection.
Connection* Transport::newest(int32_t client, int endpoint) {
    Connection* best = nullptr;
    for (auto& [id, c] : connections_)
        if (!c->closing && c->client == client && c->endpoint == endpoint &&
            (!best || c->order > best->order))
            best = c.get();
    return best;
}

bool Transport::sendAnswer(int32_t client, bool nt4, int pipe, OutItem item) {
    Connection* c = newest(client, nt4 ? kNt4Socket : pipe);
    if (!c) return false;
    // The limit is tested before the item is added. A client that reaches it loses the connection,
    // and this item is dropped with it.
    if (c->waiting() >= kMaxQueued) {
        close(*c, kStoppedReading);
        return false;
    }
    if (nt4) {
        // Pipes 1 and 2 map to indices 0 and 1. serveNt4 then hands the item to a read that is
        // already parked, if there is one.
        c->nt4Pipes[pipe - 1].push_back(std::move(item));
        serveNt4(*c);
    } else {
        c->queue.push_back(std::move(item));
        flush(*c);
    }
    return true;
}

void Transport::send(Connection& c, std::vector<uint8_t> message, bool answer) {
    if (c.closing) return;
    OutItem item;
    item.message = std::move(message);
    item.answer = answer;
    c.queue.push_back(std::move(item));
    flush(c);
}

void Transport::flush(Connection& c) {
    if (c.closing) return;
    // Takes the counts when no counter array is set, so that Connection::flush can be given a
    // reference either way.
    static EndpointCounters scratch;
    if (c.flush(counters_ ? counters_[c.endpoint] : scratch) == Connection::Flush::Closed)
        close(c, c.closeReason);
}

void Transport::nt4Read(Connection& c, uint32_t count) {
    // One read can be parked per connection; a new one replaces the count of the old.
    c.nt4WaitingRead = count;
    serveNt4(c);
}

// Answers a waiting read with up to its count of one queued message of the selected pipe.
void Transport::serveNt4(Connection& c) {
    if (!c.nt4WaitingRead || c.closing) return;
    int p = int(c.nt4Selected);
    // Holds what earlier reads left of a message. With 100 bytes queued, a read of 64 leaves 36,
    // and the next read gets at most those 36 even if more messages wait: messages are not joined.
    std::vector<uint8_t>& partial = c.nt4Partial[p];
    while (partial.empty() && !c.nt4Pipes[p].empty()) {
        OutItem& item = c.nt4Pipes[p].front();
        if (!item.stream) {
            partial = std::move(item.message);
            c.nt4Pipes[p].pop_front();
            if (partial.empty()) continue;
            break;
        }
        // A stream stays at the front of the queue and yields one piece per call until it reports
        // Done.
        BulkStream::Next n = item.stream->next(partial);
        if (n == BulkStream::Next::Done) {
            c.nt4Pipes[p].pop_front();
            continue;
        }
        if (n == BulkStream::Next::Close) {
            close(c, "bulk piece fault");
            return;
        }
        if (n == BulkStream::Next::Skip || partial.empty()) partial.clear();
    }
    if (partial.empty()) return; // the read waits for a message
    uint32_t take = std::min<uint32_t>(*c.nt4WaitingRead, uint32_t(partial.size()));
    std::vector<uint8_t> answer(1 + take);
    answer[0] = uint8_t(usb::kNt4Data);
    std::memcpy(answer.data() + 1, partial.data(), take);
    partial.erase(partial.begin(), partial.begin() + take);
    // The read counts as answered from here on, so the next queued message waits for a new read.
    c.nt4WaitingRead.reset();
    if (counters_) {
        // The device's pipes, as the single device serves them.
        ++counters_[p == 0 ? kPipe01 : kPipe02].messagesOut;
        // Counts the data only, without the leading kNt4Data byte.
        counters_[p == 0 ? kPipe01 : kPipe02].bytesOut += take;
    }
    send(c, std::move(answer), true);
}

// Goes through all open connections of the client that match, not just the newest one that
// sendAnswer would pick.
size_t Transport::dropAnswers(int32_t client, bool nt4, int pipe) {
    size_t n = 0;
    for (auto& [id, c] : connections_) {
        if (c->client != client || c->closing) continue;
        if (nt4 ? c->endpoint != kNt4Socket : (c->endpoint != kPipe01 && c->endpoint != kPipe02)) continue;
        n += c->dropAnswers(pipe);
        // A parked read is forgotten too; otherwise the first answer queued after the abort would
        // go to it.
        if (nt4) c->nt4WaitingRead.reset();
    }
    return n;
}

bool Transport::answersPending(int32_t client) const {
    for (const auto& [id, c] : connections_) {
        if (c->client != client || c->closing) continue;
        if (c->endpoint != kPipe01 && c->endpoint != kPipe02 && c->endpoint != kNt4Socket) continue;
        // Answers can wait in two places: in the connection's own queues, or already sent but
        // unread in the socket. The second is checked for the two pipes only.
        if (c->holdsAnswers()) return true;
        if (c->endpoint != kNt4Socket && usb::seq::unreadOutput(c->fd) > 0) return true;
    }
    return false;
}

void Transport::close(Connection& c, const std::string& why) {
    // The first reason given is kept; later calls change nothing.
    if (c.closing) return;
    c.closing = true;
    c.closeReason = why;
    ::shutdown(c.fd, SHUT_RDWR); // the peer sees it at once; the object goes at the next reap
}

void Transport::reap() {
    for (auto it = connections_.begin(); it != connections_.end();) {
        Connection& c = *it->second;
        if (!c.closing) {
            ++it;
            continue;
        }
        if (counters_) ++counters_[c.endpoint].closes;
        // Runs before the erase, so the handler still has a valid connection. If it closes a
        // connection with a lower id, that one is removed at the next reap.
        events_.onClosed(c, c.closeReason);
        it = connections_.erase(it);
    }
}

// A connection marked as closing counts as gone, although it is still in the map until reap.
Connection* Transport::find(int id) {
    auto it = connections_.find(id);
    return it == connections_.end() || it->second->closing ? nullptr : it->second.get();
}

size_t Transport::connectionCount(int endpoint) const {
    size_t n = 0;
    for (const auto& [id, c] : connections_)
        if (!c->closing && c->endpoint == endpoint) ++n;
    return n;
}

} // namespace cqsim
