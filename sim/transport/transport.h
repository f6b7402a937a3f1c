// The device's side of the sockets: the listeners of one interface folder (PIPE00, PIPE01, PIPE02, DEVICE),
// of the single device and of the control socket; the accepted connections; who each peer is; and where
// an answer goes (the sending process's newest connection of the pipe). It moves messages and leaves
// their meaning to the engine.
#pragma once
#include "transport/connection.h"

#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <vector>

namespace cqsim {

class TransportEvents {
  public:
    virtual ~TransportEvents() = default;
    virtual void onOpened(Connection& c) = 0;
    virtual void onClosed(Connection& c, const std::string& why) = 0;
    // A PIPE00 message: size is its full size; truncated when it was longer than a block can be.
    virtual void onCommand(Connection& c, const uint8_t* data, size_t size, bool truncated) = 0;
    // A host message on PIPE01 or PIPE02.
    virtual void onStrayMessage(Connection& c, size_t size) = 0;
    virtual void onDeviceRequest(Connection& c, const uint8_t* data, size_t size) = 0;
    virtual void onNt4Message(Connection& c, const uint8_t* data, size_t size, bool truncated) = 0;
    virtual void onControl(Connection& c, const std::string& text) = 0;
};

class Transport {
  public:
    explicit Transport(TransportEvents& events) : events_(events) {}
    ~Transport();

    bool listenInterface(const std::string& folder, bool deviceSocket, std::string& error);
    // Closes the interface's listeners and every pipe and DEVICE connection (and unlinks the sockets).
    // Closed connections are shut down at once and removed at the next reap.
    void stopInterface();
    bool listenNt4(const std::string& path, std::string& error);
    void stopNt4();
    bool listenControl(const std::string& path, std::string& error);
    void stopControl();
    void closeAll();

    // Poll integration: the descriptors to wait on, then what came back (from index first on).
    void collect(std::vector<pollfd>& fds);
    void dispatch(const std::vector<pollfd>& fds, size_t first);
    // Removes the connections that were closed. Never from inside a transport event: the engine calls it
    // between poll rounds (dispatch does at its end).
    void reap();

    // Queues an answer for the client's newest connection of the pipe (1 or 2; the single device when
    // nt4); false when it has none (the answer is dropped).
    bool sendAnswer(int32_t client, bool nt4, int pipe, OutItem item);
    // Queues a message on this connection and sends what fits now.
    void send(Connection& c, std::vector<uint8_t> message, bool answer = false);
    void flush(Connection& c);
    // Answers a single-device read from the selected pipe, or parks it until a message is queued.
    void nt4Read(Connection& c, uint32_t count);
    // Abort: drops the answers queued for the client (pipe 0: both). How many.
    size_t dropAnswers(int32_t client, bool nt4, int pipe);
    // Whether the client has answers queued or unread in its reply, bulk or single-device connections.
    bool answersPending(int32_t client) const;
    void close(Connection& c, const std::string& why);
    Connection* find(int id);
    size_t connectionCount(int endpoint) const;
    EndpointCounters& counters(int endpoint) { return counters_[endpoint]; }
    // Where the per-endpoint counters go (an array of kEndpoints); set before the first connection.
    void setCounters(EndpointCounters* counters) { counters_ = counters; }

    static constexpr size_t kMaxQueued = 4096; // messages a client may leave unread before it is dropped
    static constexpr const char* kStoppedReading = "client stopped reading";

  private:
    struct Listener {
        int fd = -1;
        int endpoint = 0;
        std::string path;
    };
    void accept(Listener& l);
    void readFrom(Connection& c, short revents);
    Connection* newest(int32_t client, int endpoint);
    void serveNt4(Connection& c);
    void closeListener(Listener& l);

    TransportEvents& events_;
    EndpointCounters* counters_ = nullptr;
    std::vector<Listener> listeners_;
    std::map<int, std::unique_ptr<Connection>> connections_;
    std::vector<int>
        polled_; // what each polled descriptor is: listener index (negative - 1) or connection id
    int nextId_ = 1;
    uint64_t nextOrder_ = 1;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(1 + 4 + 65536 + 16);
};

} // namespace cqsim
