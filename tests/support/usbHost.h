// The host side of the device protocol for tests of the simulator and the USB stand-in: command blocks
// built as the host builds them, written and answered through the stand-in's handles. It is a test tool,
// deliberately plain; the device library has its own link.
#pragma once
#include "plat/usb/usbDriver.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cqtest {

using Bytes = std::vector<uint8_t>;

// Header (opcode, parameter, big-endian total length), payload, then the pairs exchanged over the even part.
Bytes commandBlock(uint8_t op, uint8_t param, const Bytes& payload = {});
Bytes be16(uint16_t v);
Bytes be32(uint32_t v);
Bytes operator+(Bytes a, const Bytes& b);

class UsbHost {
  public:
    // Opens the device handle and the three pipes of an interface path.
    explicit UsbHost(const std::string& interfacePath);
    ~UsbHost();
    UsbHost(const UsbHost&) = delete;
    UsbHost& operator=(const UsbHost&) = delete;

    bool isOpen() const;
    void close();
    bool reopen();

    // Generous, so that a loaded machine never fails a normal exchange; tests of time-outs pass their own.
    static constexpr int64_t kTimeoutMs = 20000;
    plat::usb::Transfer write(const Bytes& wire, int64_t timeoutMs = kTimeoutMs);
    plat::usb::Transfer command(uint8_t op, uint8_t param, const Bytes& payload = {},
                                int64_t timeoutMs = kTimeoutMs);
    // One message of PIPE01 (an acknowledge or a reply); t receives the transfer.
    Bytes read(uint32_t count, plat::usb::Transfer* t = nullptr, int64_t timeoutMs = kTimeoutMs);
    // count bytes of PIPE02 in pieces of at most 65536, as the host reads them; the pieces it took. Empty
    // on a failed or short piece (t tells).
    Bytes bulk(uint32_t count, plat::usb::Transfer* t = nullptr, int64_t timeoutMs = kTimeoutMs,
               int* pieces = nullptr);
    std::string status(plat::usb::Transfer* t = nullptr);

    plat::usb::Handle device = plat::usb::kInvalidHandle;
    plat::usb::Handle pipes[3] = {plat::usb::kInvalidHandle, plat::usb::kInvalidHandle,
                                  plat::usb::kInvalidHandle};

  private:
    std::string path_;
};

} // namespace cqtest
