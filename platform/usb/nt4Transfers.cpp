/*
 * Carries writes, reads and pipe selection over the one socket of the single-device flavour. Each
 * transfer sends one message, a type byte with a block or a 32-bit number behind it, then waits
 * under the same deadline for the answer with the matching type byte. After a time-out on an open
 * handle the pending request is cancelled before the call returns. All three transfers use the
 * channel's scratch buffer, so the caller must hold the channel's io lock, as usbDriver.cpp does.
 */
#include "nt4Transfers.h"
#include "channelIo.h"
#include "plat/usb/deviceLayout.h"

#include <cstring>
#include <vector>

namespace plat::usb::detail {
namespace {

// Clock milliseconds for a whole cancel: sending the abort and waiting for its confirmation share
// this one deadline.
constexpr int64_t kCancelMs = 500;

void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
uint32_t getLe32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

// Receives answers into the channel's scratch buffer until one of the wanted type arrives; others (a late
// answer of a cancelled request) are dropped. On success answer spans the message.
IoResult awaitAnswer(Channel& c, char type, const uint8_t*& answer, size_t& size,
                     const seq::Deadline& deadline) {
    // Grown on first use to the largest message. The answer handed back points into this buffer,
    // so it must be used before the next receive.
    if (c.scratch.size() < kMaxNt4Message) c.scratch.resize(kMaxNt4Message);
    for (;;) {
        IoResult r = receiveMessage(c.fd, c.scratch.data(), c.scratch.size(), deadline);
        if (r.io != Io::Done) return r;
        // An empty message has no type byte to compare and is dropped like a wrong one.
        if (r.bytes >= 1 && c.scratch[0] == uint8_t(type)) {
            answer = c.scratch.data();
            size = r.bytes;
            return r;
        }
    }
}

// Tells the device to forget the waiting request and whatever it holds for the pipe, then drops every
// answer up to its confirmation.
void cancel(Channel& c, uint32_t pipe) {
    uint8_t request[5] = {uint8_t(kNt4Abort)};
    putLe32(request + 1, pipe);
    seq::Deadline deadline(kCancelMs);
    if (sendMessage(c.fd, request, sizeof request, deadline).io == Io::Done) {
        const uint8_t* answer;
        size_t size;
        awaitAnswer(c, kNt4Aborted, answer, size, deadline);
    }
    // Runs even when the abort was not sent or not confirmed, so answers that have already arrived
    // are removed either way.
    discardQueued(c.fd);
}

Transfer failed(IoResult r, const Channel& c) {
    traceFailure(r.io == Io::TimedOut ? "transfer timed out, cancelled:" : "transfer failed:", c.socketPath,
                 r.io == Io::Hangup ? "the device is gone" : "");
    Transfer t;
    t.timedOut = r.io == Io::TimedOut;
    t.error = errorOf(r.io, c);
    return t;
}

} // namespace

Transfer nt4Write(Channel& c, const void* data, uint32_t length, int64_t timeoutMs) {
    // This bound keeps the block inside the fixed stack buffer below.
    if (length > kMaxCommandBlock) {
        Transfer t;
        t.error = kErrorInvalidParameter;
        return t;
    }
    uint8_t message[1 + kMaxCommandBlock];
    message[0] = uint8_t(kNt4Write);
    if (length) std::memcpy(message + 1, data, length);
    seq::Deadline deadline(timeoutMs);
    IoResult r = sendMessage(c.fd, message, 1 + length, deadline);
    const uint8_t* answer = nullptr;
    size_t size = 0;
    if (r.io == Io::Done) r = awaitAnswer(c, kNt4Written, answer, size, deadline);
    // A closed handle's connection is already shut down, so there is nothing to cancel on it. r
    // still holds the time-out, whatever the cancel achieved.
    if (r.io == Io::TimedOut && !c.closed) cancel(c, kNt4BothPipes);
    if (r.io != Io::Done) return failed(r, c);
    Transfer t;
    t.ok = true;
    // The device's own count, which may be below length with ok set; the caller checks with
    // complete(). A 31-byte block goes out as 32 bytes, and the answer 'w' 1F 00 00 00 gives 31.
    t.bytes = size >= 5 ? getLe32(answer + 1) : 0;
    return t;
}

Transfer nt4Read(Channel& c, void* buffer, uint32_t length, int64_t timeoutMs) {
    uint8_t request[5] = {uint8_t(kNt4Read)};
    putLe32(request + 1, length);
    seq::Deadline deadline(timeoutMs);
    IoResult r = sendMessage(c.fd, request, sizeof request, deadline);
    const uint8_t* answer = nullptr;
    size_t size = 0;
    if (r.io == Io::Done) r = awaitAnswer(c, kNt4Data, answer, size, deadline);
    if (r.io == Io::TimedOut && !c.closed) cancel(c, c.nt4Pipe);
    if (r.io != Io::Done) return failed(r, c);
    Transfer t;
    // The type byte is not data. With length 512, an answer of 513 bytes succeeds with 512; one of
    // 601 bytes holds 600, so 512 are copied and the read fails with kErrorMoreData.
    size_t n = size - 1;
    if (n > length) {
        t.error = kErrorMoreData;
        n = length;
    } else {
        t.ok = true;
    }
    if (n) std::memcpy(buffer, answer + 1, n);
    t.bytes = uint32_t(n);
    return t;
}

Transfer nt4SelectPipe(Channel& c, uint32_t index, int64_t timeoutMs) {
    Transfer t;
    if (index > 1) {
        t.error = kErrorInvalidParameter;
        return t;
    }
    uint8_t request[5] = {uint8_t(kNt4Select)};
    putLe32(request + 1, index);
    seq::Deadline deadline(timeoutMs);
    IoResult r = sendMessage(c.fd, request, sizeof request, deadline);
    const uint8_t* answer = nullptr;
    size_t size = 0;
    if (r.io == Io::Done) r = awaitAnswer(c, kNt4Selected, answer, size, deadline);
    if (r.io == Io::TimedOut && !c.closed) cancel(c, kNt4BothPipes);
    if (r.io != Io::Done) return failed(r, c);
    // Set only after the device has confirmed the selection; nt4Read names this pipe when it
    // cancels.
    c.nt4Pipe = index;
    t.ok = true;
    return t;
}

} // namespace plat::usb::detail
