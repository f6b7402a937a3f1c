/*
 * Speaks the device's protocol from the host side over four handles: one for the device and three
 * for the pipes opened by name under its path. Commands go out on the first pipe, messages come
 * back on the second and bulk data on the third, while the status is asked through the device
 * handle. The exchanges hand out their transfer, so a test can tell a failure from an empty
 * answer.
 */
#include "usbHost.h"
#include "plat/usb/deviceLayout.h"

#include <utility>

namespace cqtest {

namespace usb = plat::usb;

Bytes be16(uint16_t v) {
    return {uint8_t(v >> 8), uint8_t(v)};
}
Bytes be32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes commandBlock(uint8_t op, uint8_t param, const Bytes& payload) {
    size_t total = 4 + payload.size();
    Bytes b = Bytes{op, param} + be16(uint16_t(total)) + payload;
    // The length counts the header too and is set before the exchange: op 0x12, param 0x34 and no
    // payload give 12 34 00 04, sent as 34 12 04 00. With an odd total the last byte stays in
    // place.
    for (size_t i = 0; i + 1 < total; i += 2)
        std::swap(b[i], b[i + 1]);
    return b;
}

UsbHost::UsbHost(const std::string& interfacePath) : path_(interfacePath) {
    reopen();
}
UsbHost::~UsbHost() {
    close();
}

bool UsbHost::isOpen() const {
    return pipes[0] != usb::kInvalidHandle && pipes[1] != usb::kInvalidHandle &&
           pipes[2] != usb::kInvalidHandle;
}

// Marks each handle invalid once closed, so reopen and the destructor can call this at any time.
void UsbHost::close() {
    for (auto& h : pipes) {
        if (h != usb::kInvalidHandle) usb::close(h);
        h = usb::kInvalidHandle;
    }
    if (device != usb::kInvalidHandle) usb::close(device);
    device = usb::kInvalidHandle;
}

bool UsbHost::reopen() {
    close();
    device = usb::open(path_);
    for (int p = 0; p < 3; ++p)
        pipes[p] = usb::open(path_ + "\\" + usb::kPipeNames[p]);
    return isOpen();
}

usb::Transfer UsbHost::write(const Bytes& wire, int64_t timeoutMs) {
    return usb::write(pipes[0], wire.data(), uint32_t(wire.size()), timeoutMs);
}

usb::Transfer UsbHost::command(uint8_t op, uint8_t param, const Bytes& payload, int64_t timeoutMs) {
    return write(commandBlock(op, param, payload), timeoutMs);
}

Bytes UsbHost::read(uint32_t count, usb::Transfer* t, int64_t timeoutMs) {
    Bytes b(count);
    usb::Transfer r = usb::read(pipes[1], b.data(), count, timeoutMs);
    b.resize(r.bytes);
    if (t) *t = r;
    return b;
}

// A count of 150000 is read as 65536, 65536 and 18928 bytes, three pieces; t gets the last one's
// transfer. A count of 0 reads nothing and leaves ok true.
Bytes UsbHost::bulk(uint32_t count, usb::Transfer* t, int64_t timeoutMs, int* pieces) {
    Bytes out(count);
    uint32_t done = 0;
    int n = 0;
    usb::Transfer r;
    r.ok = true;
    while (done < count) {
        uint32_t piece = count - done < 65536 ? count - done : 65536;
        r = usb::read(pipes[2], out.data() + done, piece, timeoutMs);
        ++n;
        if (!r.complete(piece)) {
            out.clear();
            break;
        }
        done += piece;
    }
    if (t) *t = r;
    if (pieces) *pieces = n;
    return out;
}

std::string UsbHost::status(usb::Transfer* t) {
    char text[256] = {};
    usb::Transfer r = usb::statusRequest(device, text, kTimeoutMs);
    if (t) *t = r;
    return r.ok ? std::string(text) : std::string();
}

} // namespace cqtest
