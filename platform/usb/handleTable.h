// The process's open handles of the USB stand-in. A handle value is never reused; a handle that is
// closed while a transfer waits on it wakes that transfer, which then fails.
#pragma once
#include "plat/usb/usbDriver.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat::usb::detail {

enum class Kind { Device, Pipe, Nt4 };

struct Channel {
    Kind kind = Kind::Pipe;
    int fd = -1;                  // the connection; a device handle without a status channel has none
    int pipe = -1;                // Kind::Pipe: 0, 1 or 2
    std::string folder;           // interface folder (Kind::Device, Kind::Pipe)
    std::string socketPath;       // what fd is connected to
    uint32_t nt4Pipe = 0;         // Kind::Nt4: the selected pipe
    std::vector<uint8_t> scratch; // Kind::Nt4: where answers land, made once
    std::atomic<bool> closed{false};
    int64_t receiveTimeoutUs = 0; // Kind::Pipe: the receive time-out the socket carries (0: none set)
    std::mutex io; // one transfer at a time on a handle
    ~Channel();
};

Handle add(std::shared_ptr<Channel> channel);
std::shared_ptr<Channel> find(Handle h);
// Removes the handle; its connection is shut down so that a waiting transfer wakes.
bool remove(Handle h);

void setLastError(uint32_t error);
uint32_t currentError();
// Records the transfer's error as the thread's last error and hands the transfer back.
Transfer finish(Transfer t);

} // namespace plat::usb::detail
