// One accepted connection of a pipe, the DEVICE socket, the single device or the control socket, with
// its queue of messages that wait for room in the socket. A bulk answer waits as a stream and is cut into
// pieces only when it is sent, so a large read costs no memory up front.
#pragma once
#include "cqsim/observation.h"
#include "faults/faultRule.h"
#include "memory/bulkSource.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace cqsim {

struct BulkStream {
    SourcePtr source;
    uint64_t offset = 0;
    uint64_t remaining = 0;
    uint32_t pieceSize = 65536;
    int nextPiece = 1; // 1-based
    std::vector<PieceFault> faults;

    enum class Next { Send, Skip, Close, Done };
    // Cuts the next piece into out (already shortened by a fault); Skip: a missing piece, Close: the
    // connection goes down here.
    Next next(std::vector<uint8_t>& out);
};

struct OutItem {
    std::vector<uint8_t> message;     // a message as it is sent
    std::optional<BulkStream> stream; // or the pieces of a bulk answer
    bool answer = true;               // an answer of an exchange (aborts drop those)
};

class Connection {
  public:
    Connection(int id, int fd, int endpoint, int32_t client, uint64_t order)
        : id(id), fd(fd), endpoint(endpoint), client(client), order(order) {}
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const int id;
    int fd;
    const int endpoint;   // Endpoint
    const int32_t client; // process id of the peer
    const uint64_t order; // larger is newer
    std::deque<OutItem> queue;
    std::vector<uint8_t> piece; // a cut piece that waits for room
    bool havePiece = false;
    bool closing = false;
    std::string closeReason;

    // The single device: answers wait per pipe until a read asks for them.
    uint32_t nt4Selected = 0;
    std::deque<OutItem> nt4Pipes[2];
    std::vector<uint8_t> nt4Partial[2]; // the rest of a message a short read left
    std::optional<uint32_t> nt4WaitingRead;

    enum class Flush { Done, WouldBlock, Closed };
    // Sends what it can; every sent message is counted in sent.
    Flush flush(EndpointCounters& sent);
    // Messages and streams waiting (in the socket queue or for a read of the single device).
    size_t waiting() const;
    bool holdsAnswers() const;
    // Drops the answers waiting for one pipe (0: both): how many.
    size_t dropAnswers(int pipe);
};

} // namespace cqsim
