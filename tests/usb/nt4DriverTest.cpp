// The single-device flavour of the USB stand-in: one socket, a pipe selected before each read, short
// reads allowed, and the same cancel on a time-out.
#include "plat/settings.h"
#include "plat/usb/deviceLayout.h"
#include "plat/usb/usbDriver.h"
#include "simFixture.h"
#include "usbHost.h"

namespace usb = plat::usb;
using cqtest::be32;
using cqtest::Bytes;
using cqtest::operator+;
using cqtest::commandBlock;

namespace {

// Holds one open handle to the simulator's single device. Commands go out with send, and answers
// come back through read, which names its pipe first.
class Nt4DriverTest : public cqtest::SimFixture {
  protected:
    cqsim::SimConfig simConfig() override {
        cqsim::SimConfig c;
        c.flavour = cqsim::Flavour::Nt4;
        return c;
    }
    void SetUp() override {
        cqtest::SimFixture::SetUp();
        // The fixed path opens only once the system version setting says nt4, so the same call is
        // tried before and after the setting is made.
        EXPECT_EQ(usb::open(usb::kNt4WindowsPath), usb::kInvalidHandle) << "not on this system";
        plat::setSetting("CQ_OS_VERSION", "nt4");
        device = usb::open(usb::kNt4WindowsPath);
        ASSERT_NE(device, usb::kInvalidHandle);
    }
    void TearDown() override {
        // The handle is closed while the simulator behind it still runs.
        usb::close(device);
        cqtest::SimFixture::TearDown();
    }
    usb::Transfer send(uint8_t op, uint8_t param, const Bytes& payload = {}) {
        Bytes b = commandBlock(op, param, payload);
        return usb::write(device, b.data(), uint32_t(b.size()), cqtest::UsbHost::kTimeoutMs);
    }
    // The driver's read takes no pipe, so the pipe is selected just before. The result is cut to
    // the bytes that came, so its size shows a short read, and t receives the outcome of the read,
    // not of the selection.
    Bytes read(uint32_t pipe, uint32_t count, usb::Transfer* t = nullptr,
               int64_t timeoutMs = cqtest::UsbHost::kTimeoutMs) {
        usb::Transfer s = usb::selectPipe(device, pipe, cqtest::UsbHost::kTimeoutMs);
        EXPECT_TRUE(s.ok);
        Bytes b(count);
        usb::Transfer r = usb::read(device, b.data(), count, timeoutMs);
        b.resize(r.bytes);
        if (t) *t = r;
        return b;
    }
    usb::Handle device = usb::kInvalidHandle;
};

TEST_F(Nt4DriverTest, ServesCommandsThroughTheOneDevice) {
    usb::Transfer t = send(37, 0);
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.bytes, 4u); // the count the device took
    Bytes reply = read(0, 200, &t);
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(reply.size(), 46u); // a short read is what this flavour gives
    EXPECT_EQ(std::string(reply.begin(), reply.begin() + 4), usb::kVendorName);
    EXPECT_EQ(usb::open("\\\\.\\kovausb1"), usb::kInvalidHandle);
}

TEST_F(Nt4DriverTest, BulkComesInPiecesOf3072) {
    send(3, 0, be32(0x2000000));
    EXPECT_EQ(read(0, 2), (Bytes{3, 6}));
    // The 7000 bytes come as 3072, 3072 and 856, although each read offers room for 65536.
    send(36, 0, be32(7000));
    Bytes all;
    // One selection holds for all three reads.
    ASSERT_TRUE(usb::selectPipe(device, 1, cqtest::UsbHost::kTimeoutMs).ok);
    for (int i = 0; i < 3; ++i) {
        Bytes piece(65536);
        usb::Transfer t =
            usb::read(device, piece.data(), uint32_t(piece.size()), cqtest::UsbHost::kTimeoutMs);
        ASSERT_TRUE(t.ok);
        EXPECT_EQ(t.bytes, i < 2 ? 3072u : 7000u - 6144u);
        all.insert(all.end(), piece.begin(), piece.begin() + t.bytes);
    }
    // Byte i of the stream is i % 251. As 3072 is no multiple of 251, the second piece starts at
    // 60 and not at 0, so a repeated or swapped piece would show.
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], i % 251);
    EXPECT_EQ(sim().counters().nt4Reads[1], 3u);
}

TEST_F(Nt4DriverTest, ATimedOutReadIsCancelledToo) {
    // The answer is held back for far longer than the 3000 ms the read below waits.
    sim().inject("op=2 : late=30000");
    send(2, 0);
    usb::Transfer t;
    read(0, 4, &t, 3000);
    EXPECT_TRUE(t.timedOut);
    EXPECT_EQ(t.error, uint32_t(usb::kErrorSemTimeout));
    // The late status has 4 bytes and this answer 46, so the size tells which of them was read.
    send(37, 0);
    Bytes reply = read(0, 100, &t);
    EXPECT_EQ(reply.size(), 46u); // not the late status
    EXPECT_EQ(sim().counters().abortedAnswers, 1u);
}

TEST_F(Nt4DriverTest, HasNoStatusRequest) {
    char text[256] = {};
    usb::Transfer t = usb::statusRequest(device, text, 1000);
    EXPECT_EQ(t.error, uint32_t(usb::kErrorInvalidFunction));
    EXPECT_EQ(usb::selectPipe(device, 2, 1000).error, uint32_t(usb::kErrorInvalidParameter));
}

TEST_F(Nt4DriverTest, BothFlavoursAtOnce) {
    cqsim::SimConfig c;
    c.flavour = cqsim::Flavour::Both;
    // Closed before the restart and opened again after it, so the handle belongs to the simulator
    // now running.
    usb::close(device);
    restart(c);
    device = usb::open(usb::kNt4WindowsPath);
    ASSERT_NE(device, usb::kInvalidHandle);
    cqtest::UsbHost host(interfacePath());
    ASSERT_TRUE(host.isOpen());
    // Both commands are out before either answer is read, and the answers are fetched in the
    // opposite order. Their sizes, 4 and 46 bytes, would betray a mix-up.
    send(2, 0);
    host.command(37, 0);
    usb::Transfer t;
    EXPECT_EQ(host.read(46, &t).size(), 46u); // each answer goes back the way its command came
    EXPECT_EQ(read(0, 100, &t).size(), 4u);
}

} // namespace
