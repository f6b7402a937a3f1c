// Message moves on one connected socket with a deadline, the building blocks of every transfer.
#pragma once
#include "handleTable.h"
#include "plat/usb/seqSocket.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat::usb::detail {

enum class Io { Done, TimedOut, Hangup, TooLong, Failed };

struct IoResult {
    Io io = Io::Failed;
    size_t bytes = 0; // bytes sent, or bytes received into the buffer
};

// Sends one message; waits for room until the deadline.
IoResult sendMessage(int fd, const void* data, size_t length, const seq::Deadline& deadline);
// Receives one message; waits for one until the deadline. A longer message is cut (Io::TooLong).
IoResult receiveMessage(int fd, void* buffer, size_t length, const seq::Deadline& deadline);
// The same on a pipe's blocking connection: one receive call that the kernel wakes when the message comes
// or the time-out passes, in place of a try, a wait and a second try.
IoResult receiveWaiting(Channel& c, void* buffer, size_t length, int64_t timeoutMs);
// Makes a pipe's connection blocking for receiveWaiting (sends stay non-blocking); false on failure.
bool makeWaitable(Channel& c);
// Reads and discards every message already queued on fd.
void discardQueued(int fd);

// One line to the platform's trace sink: "usb: <what> <path>: <detail>".
void traceFailure(const char* what, const std::string& path, const std::string& detail);

// The error a failed move reports: time-out, a hang-up (or the handle's own close), and the rest.
uint32_t errorOf(Io io, const Channel& c);

} // namespace plat::usb::detail
