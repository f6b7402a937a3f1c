/*
 * Drives the simulator as a plain host would: a command goes out, its answer is read back and its
 * size checked. SetUp opens the one host that the helpers share after the simulator is up, and
 * TearDown drops it first. ack and reply read answers, bulk sends command 36 and reads the data;
 * the helpers for single commands build on these three. A missing answer fails the test but does
 * not end it.
 */
#include "hostFixture.h"
#include "plat/clock.h"

namespace cqtest {

namespace usb = plat::usb;

void HostFixture::SetUp() {
    SimFixture::SetUp();
    // A fatal failure in the base only returns from the base, so it has to be looked for here
    // before a host is opened.
    if (HasFatalFailure()) return;
    host = std::make_unique<UsbHost>(interfacePath());
    ASSERT_TRUE(host->isOpen());
}

void HostFixture::TearDown() {
    host.reset();
    SimFixture::TearDown();
}

Bytes HostFixture::ack(uint8_t op, uint8_t param, const Bytes& payload) {
    host->command(op, param, payload);
    usb::Transfer t;
    Bytes a = host->read(2, &t);
    EXPECT_TRUE(t.complete(2)) << "acknowledge of command " << int(op) << "/" << int(param);
    return a;
}

Bytes HostFixture::reply(uint8_t op, uint8_t param, uint32_t size, const Bytes& payload) {
    host->command(op, param, payload);
    usb::Transfer t;
    Bytes r = host->read(size, &t);
    EXPECT_TRUE(t.complete(size)) << "reply of command " << int(op) << "/" << int(param) << ": " << t.bytes;
    return r;
}

std::pair<uint16_t, uint16_t> HostFixture::status() {
    Bytes s = reply(2, 0, 4);
    if (s.size() != 4) return {0xFFFF, 0xFFFF};
    return {uint16_t(s[0] << 8 | s[1]), uint16_t(s[2] << 8 | s[3])};
}

Bytes HostFixture::bulk(uint32_t count) {
    host->command(36, 0, be32(count));
    usb::Transfer t;
    Bytes b = host->bulk(count, &t);
    EXPECT_EQ(b.size(), count) << "bulk read of " << count;
    return b;
}

void HostFixture::sendPacket(const TestPacket& p) {
    EXPECT_EQ(ack(10, 0, p.bytes()), (Bytes{10, 6}));
}

int HostFixture::start() {
    Bytes a = ack(1, 0);
    // -1 cannot be mistaken for an acknowledge value, which is one byte.
    return a.size() == 2 ? a[1] : -1;
}

Bytes HostFixture::codeLineBuffer() {
    EXPECT_EQ(ack(21, 0), (Bytes{21, 6}));
    return bulk(256);
}

int HostFixture::setAddress(uint32_t address, uint8_t mode) {
    Bytes a = ack(3, mode, be32(address));
    return a.size() == 2 ? a[1] : -1;
}

std::pair<uint16_t, uint16_t> HostFixture::pollUntil(uint16_t mask, uint16_t value, int64_t timeoutMs) {
    uint64_t end = plat::nowMs() + uint64_t(timeoutMs);
    std::pair<uint16_t, uint16_t> s;
    // The status is read at least once, even with a timeout of 0.
    do {
        s = status();
        if ((s.first & mask) == value) return s;
        plat::sleepMs(10);
    } while (plat::nowMs() < end);
    ADD_FAILURE() << "status " << std::hex << s.first << "/" << s.second << " never had " << value
                  << " under " << mask;
    return s;
}

} // namespace cqtest
