#include "serialPassThrough.h"
#include "commandProtocol.h"
#include "usbDriverAccess.h"

#include <cstring>

namespace {

// The link was not obtained: the next exchange opens the driver afresh. The handles are closed by
// whoever holds the protocol lock now, at its own close, never from under its exchange.
void forceReopen() {
    transferErrorFlag = 1;
    USB_SetReopen(1);
}

} // namespace

int USB_SerialInit(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g) {
    uint8_t payload[28] = {};
    memcpy(payload, &f, 4);
    memcpy(payload + 4, &g, 4);
    putBigEndian32(payload + 8, uint32_t(a));
    payload[12] = uint8_t(b);
    payload[13] = uint8_t(c);
    payload[14] = uint8_t(d);
    payload[15] = uint8_t(e);
    int r = USB_In(kOpSerialSetup, 0, payload, sizeof payload);
    transferErrorFlag = 0;
    USB_SetReopen(0);
    return r;
}

int USB_SerialWrite(const char* text) {
    uint8_t buffer[256] = {};
    size_t n = text ? strnlen(text, sizeof buffer) : 0;
    memcpy(buffer, text, n);
    if (n % 2 && n < sizeof buffer) ++n;
    int r = USB_In(kOpSerialWrite, 0, buffer, int(n));
    if (r == -1) forceReopen();
    return r;
}

int USB_SerialRead(char* out, int maximum) {
    uint8_t buffer[256] = {};
    int r = USB_In(kOpSerialRead, 0, buffer, 64);
    if (r == -1) {
        forceReopen();
        return -1;
    }
    if (r != 1) return r;
    size_t length = strnlen(reinterpret_cast<char*>(buffer), 64);
    size_t n = maximum < 0 ? 0 : std::min(size_t(maximum), length);
    if (out) {
        memcpy(out, buffer, n);
        out[n] = '\0';
    }
    return int(n);
}
