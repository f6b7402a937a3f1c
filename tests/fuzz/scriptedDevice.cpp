/*
 * Plays the scanner's side of the device link from a byte script, so that the fuzz input decides
 * what the host gets back. One thread polls the listening sockets and the open connections; from
 * each command block it works out which answer the host waits for, and script bytes choose whether
 * that answer comes as expected, altered or not at all. Acknowledgements and replies leave on the
 * reply connection, data on the bulk one, and device requests are answered where they came in.
 * Handling a round and setting a script take the same lock, so a script never changes in the
 * middle of a command.
 */
#include "scriptedDevice.h"

#include "commandProtocol.h"
#include "fuzzSupport.h"
#include "plat/usb/deviceLayout.h"
#include "plat/usb/seqSocket.h"

#include "cqstatus.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace cqfuzz {
namespace usb = plat::usb;

namespace {

// The first three values also index usb::kPipeNames, so their order must match it.
enum Endpoint { kCommands = 0, kReplies = 1, kBulk = 2, kDevice = 3, kEndpoints = 4 };
// Caps the lengths a command or the script can ask for; a 32-bit length could otherwise demand an
// allocation of nearly 4 GiB.
constexpr size_t kMaxBulk = size_t(32) << 20;

struct Connection {
    int fd;
    int endpoint;
};

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

// The mutex covers what setScript shares with the thread: script, at and statusText. Once the
// thread runs, only it changes connections and newest, which is why serve may list them before
// locking.
struct ScriptedDevice::State {
    std::mutex m;
    std::vector<uint8_t> script;
    size_t at = 0;
    std::vector<uint8_t> statusText; // the next status request's answer, when the script gave one
    int listeners[kEndpoints] = {-1, -1, -1, -1};
    std::vector<Connection> connections;
    int newest[kEndpoints] = {-1, -1, -1, -1}; // where answers go
    int wake[2] = {-1, -1};
    std::atomic<bool> stop{false};
    std::thread thread;

    // The script's next byte, 0 once it is exhausted.
    uint8_t next() { return at < script.size() ? script[at++] : 0; }
    // Gives exactly n bytes, padded with zeros: with 5 script bytes left and n = 8, it returns
    // those 5 and 3 zeros. The inner min keeps the subtraction from wrapping.
    std::vector<uint8_t> content(size_t n) {
        std::vector<uint8_t> out(n, 0);
        const size_t k = std::min(n, script.size() - std::min(at, script.size()));
        if (k) std::memcpy(out.data(), script.data() + at, k);
        at += k;
        return out;
    }

    // Never blocks for long, because the caller holds the lock: a full socket gets about 50 waits
    // of 1 ms, then the message is dropped. MSG_NOSIGNAL keeps a closed peer from ending the
    // process.
    void send(int endpoint, const uint8_t* data, size_t n) {
        const int fd = newest[endpoint];
        if (fd < 0) return;
        for (int waits = 0; waits < 50; ++waits) {
            ssize_t r = ::send(fd, data, n, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (r >= 0 || (errno != EAGAIN && errno != EINTR)) return;
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 1); // the host reads what it asked for; one that does not loses the rest
        }
    }
    void sendBulk(const std::vector<uint8_t>& data, size_t piece) {
        // A piece of 0 would keep the loop below from advancing.
        piece = std::clamp<size_t>(piece, 1, usb::kMaxBulkPiece);
        for (size_t done = 0; done < data.size(); done += piece)
            send(kBulk, data.data() + done, std::min(piece, data.size() - done));
    }

    // Answers one block in the order acknowledgement, reply, bulk data. Blocks without a full
    // 4-byte header get no answer.
    void command(std::vector<uint8_t> block) {
        if (block.size() < 4) return;
        // The bytes of each 16-bit word arrive exchanged, so the opcode is the second byte
        // received; an odd last byte stays in place.
        for (size_t i = 0; i + 1 < block.size(); i += 2) std::swap(block[i], block[i + 1]);
        const int op = block[0], param = block[1];
        const uint8_t* payload = block.data() + 4;
        const size_t payloadSize = block.size() - 4;
        // A window command has several forms: 8 bytes ask for a band whose length is in the
        // payload, and 16 bytes wait for an acknowledgement.
        const bool band = op == kOpWindow && block.size() == 8;
        const OpcodeRow row = opcodeRow(op);

        // What the device link waits for after this block.
        const bool ack = (op == kOpWindow && block.size() == 16) || (!band && op != kOpBulkRead && row.acknowledge);
        // The status command's reply depends on its parameter instead of the opcode table; a
        // parameter not listed gets none.
        size_t reply = row.replyLength;
        if (op == kOpStatus)
            reply = param == 0 ? 4 : param == 1 ? sizeof(DiagStatus) : param == 2 ? sizeof(HardwareStatus)
                                 : param == 5 ? sizeof(SetupStatus) : 0;
        size_t bulk = 0;
        if ((op == kOpBulkRead || band) && payloadSize >= 4) bulk = be32(payload);
        if (op == kOpAnnouncedRead && payloadSize >= 2) bulk = size_t(payload[0]) << 8 | payload[1];
        bulk = std::min(bulk, kMaxBulk);

        // Bits 0-1 steer the acknowledgement, 2-3 the reply, 4-5 the bulk data, and 0x40 takes a
        // new status text. In each pair 0 is the expected form, with zeros as data, and 1 is
        // silence. So 0x2C acknowledges normally, then fills the reply and the bulk data from the
        // script. An exhausted script gives 0, the regular answer.
        const uint8_t f = next();
        if (f & 0x40) statusText = content(usb::kStatusMessageSize);
        switch (f & 3) {
        case 0:
            if (ack) {
                const uint8_t a[2] = {uint8_t(op), 6};
                send(kReplies, a, 2);
            }
            break;
        // Cases 2 and 3 send an acknowledgement even where none is due, with the code or the
        // echoed opcode taken from the script.
        case 2: {
            const uint8_t a[2] = {uint8_t(op), next()};
            send(kReplies, a, 2);
            break;
        }
        case 3: {
            const uint8_t a[2] = {next(), 6};
            send(kReplies, a, 2);
            break;
        }
        default:
            break;
        }
        switch ((f >> 2) & 3) {
        case 0:
            if (reply) {
                const std::vector<uint8_t> zeros(reply, 0);
                send(kReplies, zeros.data(), zeros.size());
            }
            break;
        case 2: {
            // Lengths run up to 63 bytes past the largest command block, whatever the host asked
            // for.
            const size_t n = (size_t(next()) | size_t(next()) << 8) % (usb::kMaxCommandBlock + 64);
            const std::vector<uint8_t> r = content(n);
            send(kReplies, r.data(), r.size());
            break;
        }
        case 3: {
            const std::vector<uint8_t> r = content(reply);
            send(kReplies, r.data(), r.size());
            break;
        }
        default:
            break;
        }
        switch ((f >> 4) & 3) {
        case 0:
            if (bulk) sendBulk(std::vector<uint8_t>(bulk, 0), usb::kMaxBulkPiece);
            break;
        case 2: {
            const size_t piece = size_t(next()) | size_t(next()) << 8;
            sendBulk(content(bulk), piece ? piece : usb::kMaxBulkPiece);
            break;
        }
        // Here the amount comes from the script too, so it may be less or more than the host
        // requested.
        case 3: {
            const size_t n = std::min(size_t(next()) | size_t(next()) << 8 | size_t(next()) << 16, kMaxBulk);
            sendBulk(content(n), usb::kMaxBulkPiece);
            break;
        }
        default:
            break;
        }
    }

    void deviceRequest(int fd, const uint8_t* request, size_t n) {
        uint8_t answer[usb::kStatusMessageSize] = {};
        if (n >= 1 && request[0] == uint8_t(usb::kAbortRequest)) {
            std::strcpy(reinterpret_cast<char*>(answer), "ABORTED 0");
        } else if (!statusText.empty()) {
            // A scripted text serves one request and is then dropped; an abort request leaves it
            // for the next one.
            std::memcpy(answer, statusText.data(), std::min(statusText.size(), sizeof answer));
            statusText.clear();
        } else {
            std::strcpy(reinterpret_cast<char*>(answer), "scripted device ready");
        }
        ::send(fd, answer, sizeof answer, MSG_DONTWAIT | MSG_NOSIGNAL);
    }

    void close(size_t i) {
        const Connection c = connections[i];
        ::close(c.fd);
        // Cleared only if this was the newest connection, so the end of an older one does not cut
        // off its successor.
        if (newest[c.endpoint] == c.fd) newest[c.endpoint] = -1;
        connections.erase(connections.begin() + long(i));
    }

    void serve() {
        std::vector<uint8_t> buffer(usb::kMaxCommandBlock + 4096);
        while (!stop) {
            std::vector<pollfd> fds;
            // The poll list has the wake pipe at 0, the listeners at 1 to 4 and the connections
            // from 5 on: connection 2 is entry 7.
            fds.push_back({wake[0], POLLIN, 0});
            for (int e = 0; e < kEndpoints; ++e) fds.push_back({listeners[e], POLLIN, 0});
            for (const Connection& c : connections) fds.push_back({c.fd, POLLIN | POLLRDHUP, 0});
            // Waits without the lock, so setScript is not held up by an idle device.
            if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
            std::lock_guard lock(m);
            for (int e = 0; e < kEndpoints; ++e) {
                if (!(fds[size_t(1 + e)].revents & POLLIN)) continue;
                int fd = ::accept4(listeners[e], nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0) continue;
                if (e == kBulk) usb::seq::setSendBuffer(fd, 4 << 20);
                connections.push_back({fd, e});
                newest[e] = fd;
            }
            // The connections polled, newest last; those accepted just now wait for the next round.
            for (size_t k = fds.size(); k-- > size_t(1 + kEndpoints);) {
                // Counting down matters because close(i) erases an entry: those that move up were
                // already handled or were accepted in this round.
                const size_t i = k - size_t(1 + kEndpoints);
                if (!fds[k].revents) continue;
                const Connection c = connections[i];
                ssize_t n = ::recv(c.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n <= 0) {
                    // A length of 0 is the peer's hang-up; a passing error keeps the connection.
                    if (n == 0 || (errno != EAGAIN && errno != EINTR)) close(i);
                    continue;
                }
                // What arrives on the reply and bulk connections is read and dropped.
                if (c.endpoint == kCommands)
                    command(std::vector<uint8_t>(buffer.begin(), buffer.begin() + n));
                else if (c.endpoint == kDevice)
                    deviceRequest(c.fd, buffer.data(), size_t(n));
            }
        }
    }
};

// The ids and all sockets are in place before the thread starts, so a host can connect once the
// constructor returns.
ScriptedDevice::ScriptedDevice(const std::string& root) : s_(new State) {
    const std::string folder = root + "/" + usb::interfaceFolderName(usb::kVendorId, "0001", "FUZZ0001");
    std::filesystem::create_directories(folder);
    check(usb::writeHardwareIds(folder + "/" + usb::kHardwareIdsFile, usb::scannerHardwareIds(usb::kVendorId, "0001")),
          "the hardware ids");
    for (int e = 0; e < kEndpoints; ++e) {
        const std::string name = e == kDevice ? usb::kDeviceSocketName : usb::kPipeNames[e];
        s_->listeners[e] = usb::seq::listenAt(folder + "/" + name);
        check(s_->listeners[e] >= 0, "a listening socket");
    }
    check(::pipe2(s_->wake, O_CLOEXEC) == 0, "the wake pipe");
    s_->thread = std::thread([this] { s_->serve(); });
}

ScriptedDevice::~ScriptedDevice() {
    // Set before the wake byte, so the woken thread sees it. Should that write fail, the poll's
    // 100 ms limit still ends the wait.
    s_->stop = true;
    if (::write(s_->wake[1], "x", 1) < 0) {
    }
    // The thread uses the descriptors and the state until it ends, so closing and deleting come
    // after the join.
    s_->thread.join();
    for (const Connection& c : s_->connections) ::close(c.fd);
    for (int fd : s_->listeners) ::close(fd);
    ::close(s_->wake[0]);
    ::close(s_->wake[1]);
    delete s_;
}

void ScriptedDevice::setScript(const uint8_t* data, size_t size) {
    std::lock_guard lock(s_->m);
    s_->script.assign(data, data + size);
    s_->at = 0;
    // A status text left over from the last input would otherwise answer the next one and make its
    // result depend on the order of inputs.
    s_->statusText.clear();
}

} // namespace cqfuzz
