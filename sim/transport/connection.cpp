/*
 * Sends a connection's queued messages without blocking and drops waiting answers on request. In
 * flush a plain message leaves the queue once sent, while a stream stays at the front and is cut
 * piece by piece until it is used up. A piece that finds no room is kept, with havePiece set,
 * because the stream has already moved past it.
 */
#include "transport/connection.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace cqsim {

BulkStream::Next BulkStream::next(std::vector<uint8_t>& out) {
    if (remaining == 0) return Next::Done;
    uint32_t n = uint32_t(std::min<uint64_t>(remaining, pieceSize));
    int index = nextPiece++;
    uint64_t at = offset;
    // The stream moves on before the faults are looked at, so a missing piece still uses up its
    // number and its bytes.
    offset += n;
    remaining -= n;
    uint32_t send = n;
    for (const auto& f : faults) {
        if (f.piece != index) continue;
        if (f.kind == PieceFault::Kind::Missing) return Next::Skip;
        if (f.kind == PieceFault::Kind::Close) return Next::Close;
        // Several short faults on one piece leave the smallest size; 0 gives an empty message, not
        // a skipped one.
        send = std::min(send, f.bytes);
    }
    out.resize(send);
    if (send) source->read(at, out.data(), send);
    return Next::Send;
}

Connection::~Connection() {
    if (fd >= 0) ::close(fd);
}

Connection::Flush Connection::flush(EndpointCounters& sent) {
    while (!queue.empty()) {
        OutItem& item = queue.front();
        const std::vector<uint8_t>* message = &item.message;
        if (item.stream) {
            if (!havePiece) {
                BulkStream::Next n = item.stream->next(piece);
                if (n == BulkStream::Next::Done) {
                    queue.pop_front();
                    continue;
                }
                if (n == BulkStream::Next::Skip) continue;
                if (n == BulkStream::Next::Close) {

                    closeReason = "bulk piece fault";
                    return Flush::Closed;
                }
                havePiece = true;
            }
            message = &piece;
        }
        // MSG_NOSIGNAL turns a closed peer into an error result instead of a SIGPIPE, which by
        // default would end the process.
        ssize_t r = ::send(fd, message->data(), message->size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) return Flush::WouldBlock;

            closeReason = errno == EMSGSIZE ? "message larger than the socket buffer" : "peer gone";
            return Flush::Closed;
        }
        ++sent.messagesOut;
        // Counts the full size without looking at r, so the socket must be of a kind that sends a
        // message whole or not at all.
        sent.bytesOut += message->size();
        if (item.stream) {
            havePiece = false;
        } else {
            queue.pop_front();
        }
    }
    return Flush::Done;
}

size_t Connection::waiting() const {
    // A cut piece is not counted separately, as its stream is still in the queue.
    return queue.size() + nt4Pipes[0].size() + nt4Pipes[1].size() + (nt4Partial[0].empty() ? 0 : 1) +
           (nt4Partial[1].empty() ? 0 : 1);
}

bool Connection::holdsAnswers() const {
    auto any = [](const std::deque<OutItem>& q) {
        for (const auto& item : q)
            if (item.answer) return true;
        return false;
    };
    if (any(queue) || any(nt4Pipes[0]) || any(nt4Pipes[1])) return true;
    return havePiece || !nt4Partial[0].empty() || !nt4Partial[1].empty();
}

size_t Connection::dropAnswers(int pipe) {
    size_t n = 0;
    auto dropFrom = [&n](std::deque<OutItem>& q) {
        size_t before = q.size();
        q.erase(std::remove_if(q.begin(), q.end(), [](const OutItem& i) { return i.answer; }), q.end());
        n += before - q.size();
    };
    if (endpoint == kNt4Socket) {
        for (int p = 1; p <= 2; ++p) {
            if (pipe != 0 && pipe != p) continue;
            dropFrom(nt4Pipes[p - 1]);
            // The rest of a partly read message goes too and counts as one dropped answer.
            if (!nt4Partial[p - 1].empty()) {
                nt4Partial[p - 1].clear();
                ++n;
            }
        }
        return n;
    }
    if (pipe != 0 && pipe != endpoint) return 0;
    // A flag left set would make flush send the old piece as part of the next stream.
    if (havePiece) {
        // The stream whose piece waits is at the front.
        havePiece = false;
    }
    dropFrom(queue);
    return n;
}

} // namespace cqsim
