// What the device says about itself: the status word, the override, the detail replies, the inquiry,
// presets and identity numbers, and the serial port's peer.
#include "plat/usb/deviceLayout.h"
#include "simFixture.h"
#include "usbHost.h"

#include <cstring>

using cqtest::be16;
using cqtest::be32;
using cqtest::Bytes;
using cqtest::operator+;
namespace usb = plat::usb;

namespace {

// Pads with zero bytes up to width and cuts what is longer, so the result has exactly width bytes.
// A string that fills the width has no closing zero.
Bytes text(const std::string& s, size_t width) {
    Bytes b(width, 0);
    std::memcpy(b.data(), s.data(), std::min(s.size(), width));
    return b;
}

class DeviceIdentityTest : public cqtest::SimFixture {
  protected:
    // The base fixture goes up first, because the host opens the path that interfacePath() gives.
    // TearDown goes the other way round and closes the host before the simulator's fixture ends.
    void SetUp() override {
        cqtest::SimFixture::SetUp();
        host = std::make_unique<cqtest::UsbHost>(interfacePath());
        ASSERT_TRUE(host->isOpen());
    }
    void TearDown() override {
        host.reset();
        cqtest::SimFixture::TearDown();
    }
    // Sends one command and reads its answer, whether a two-byte acknowledge or a longer reply. An
    // answer that is not complete at size bytes fails the test through EXPECT, so the caller still
    // gets the bytes and goes on.
    Bytes reply(uint8_t op, uint8_t param, uint32_t size, const Bytes& payload = {}) {
        host->command(op, param, payload);
        usb::Transfer t;
        Bytes r = host->read(size, &t);
        EXPECT_TRUE(t.complete(size)) << "command " << int(op) << "/" << int(param) << ": " << t.bytes;
        return r;
    }
    std::unique_ptr<cqtest::UsbHost> host;
};

TEST_F(DeviceIdentityTest, StatusShowsTheFeederAndTheOverrideWins) {
    // The reply is two big-endian words, and with no stack loaded both are 0.
    EXPECT_EQ(reply(2, 0, 4), (Bytes{0, 0, 0, 0}));
    // Two documents, the badge second: the paper in front sets bit 0x0001 of the first word.
    sim().loadStackText("[Stack]\nCount=2\n[Doc2]\nKind=badge\n");
    EXPECT_EQ(reply(2, 0, 4), (Bytes{0, 1, 0, 0}));
    // Loading a stack text replaces what was in the feeder: the count below is 1, not 3.
    sim().loadStackText("[Doc1]\nKind=badge\n");
    EXPECT_EQ(reply(2, 0, 4), (Bytes{0, 0, 0, 0})) << "a badge is no paper in the feeder";
    EXPECT_EQ(sim().feederCount(), 1);
    // The override gives both words as they stand, 0x8022 as 80 22 and 0x8000 as 80 00, whatever
    // the feeder holds. Clearing it brings back the word worked out from the feeder.
    sim().setStatusOverride(0x8022, 0x8000);
    EXPECT_EQ(reply(2, 0, 4), (Bytes{0x80, 0x22, 0x80, 0x00}));
    sim().clearStatusOverride();
    EXPECT_EQ(reply(2, 0, 4), (Bytes{0, 0, 0, 0}));
}

TEST_F(DeviceIdentityTest, PocketsWarnThenFill) {
    sim().setDevice("PocketLimit1", "100");
    // The warning starts at limit less margin, here 100 - 100 = 0, so an empty pocket already sets
    // 0x1000 in the first word.
    sim().setDevice("WarnMargin", "100"); // from a count of 0 on
    EXPECT_EQ(reply(2, 0, 4), (Bytes{0x10, 0, 0, 0}));
    // The injected condition moves the answer to the second word: 0x8000 in the first, 0x1000 in
    // the second.
    sim().inject("pocketfull=1");
    EXPECT_EQ(reply(2, 0, 4), (Bytes{0x80, 0, 0x10, 0})) << "full shows only with CQ_ERROR";
    Bytes setup = reply(2, 5, 36);
    // The pocket limits stand side by side as 16-bit numbers: 1000 for the one left alone, then
    // the 100 set above.
    EXPECT_EQ(Bytes(setup.begin() + 10, setup.begin() + 14), be16(1000) + be16(100));
}

TEST_F(DeviceIdentityTest, DetailRepliesCarryTheirFieldsBigEndian) {
    Bytes hw = reply(2, 2, 40);
    // The fields add up to the 40 bytes asked for: 12 of text, three 32-bit numbers, two 16-bit
    // ones, the capability bits (0x11D00 together) and 8 zero bytes. The board type is thus at
    // offset 20 and the capabilities at 28.
    Bytes expected = text("CQSIM", 12) + be32(0) + be32(250) + be32(5) + be16(0) + be16(235) +
                     be32(0x1000 | 0x100 | 0x400 | 0x800 | 0x10000) + Bytes(8, 0);
    EXPECT_EQ(hw, expected);
    sim().setDevice("Capabilities", "0");
    sim().setDevice("BoardType", "11");
    hw = reply(2, 2, 40);
    EXPECT_EQ(Bytes(hw.begin() + 20, hw.begin() + 24), be32(11));
    EXPECT_EQ(Bytes(hw.begin() + 28, hw.begin() + 32), be32(0));
    // Command 9 comes before the diagnostics are read, so that the number at offset 8 has
    // something to count.
    reply(9, 0, 2);
    Bytes diag = reply(2, 1, 56);
    EXPECT_EQ(Bytes(diag.begin(), diag.begin() + 4), be16(1) + be16(0));
    EXPECT_EQ(Bytes(diag.begin() + 8, diag.begin() + 12), be32(1)) << "resets";
    Bytes setup = reply(2, 5, 36);
    EXPECT_EQ(Bytes(setup.begin(), setup.begin() + 10), Bytes(10, 0));
    EXPECT_EQ(Bytes(setup.begin() + 22, setup.begin() + 26), be16(0) + be16(0));
}

TEST_F(DeviceIdentityTest, InquiryFollowsThePreset) {
    struct Case {
        const char* preset;
        const char* model;
    } cases[] = {{"micr", "BRIVAN"}, {"ocrcam", "TORVEN"}, {"legacy", "BRIVAN"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(sim().setDevice("Preset", c.preset));
        Bytes inq = reply(37, 0, 46);
        // The layout is 16 + 16 + 4 + 10 = 46 bytes. The vendor text is cut to 16 by text() when
        // the name makes it longer.
        Bytes expected = text(std::string(usb::kVendorName) + " LYRAX SIM", 16) + text(c.model, 16) +
                         Bytes{1, 0, 2, 5} + Bytes(10, 0);
        EXPECT_EQ(inq, expected) << c.preset;
    }
    sim().setDevice("Model", "XYZ 123");
    // The part after the point is a number of its own: "3.14" gives the bytes 3 and 14 at offsets
    // 34 and 35, as the default gives 2 and 5.
    sim().setDevice("FwVersion", "3.14");
    Bytes inq = reply(37, 0, 46);
    EXPECT_EQ(Bytes(inq.begin() + 16, inq.begin() + 32), text("XYZ 123", 16));
    EXPECT_EQ(inq[34], 3);
    EXPECT_EQ(inq[35], 14);
    std::string error;
    // A known key with an unknown value is refused just as an unknown key is.
    EXPECT_FALSE(sim().setDevice("Preset", "fancy", &error));
    EXPECT_FALSE(sim().setDevice("Colour", "red", &error));
    EXPECT_NE(error.find("unknown key"), std::string::npos);
}

TEST_F(DeviceIdentityTest, SerialAndBoardNumbersCanBeRewritten) {
    EXPECT_EQ(reply(53, 0, 32), text("SIM0000001", 32));
    EXPECT_EQ(reply(70, 0, 32), text("BRD0000001", 32));
    // The parameter is the character '0' or '1', not the number: '0' rewrites what command 53
    // reads, '1' what command 70 reads.
    reply(6, '0', 2, text("NEW-SERIAL", 32));
    reply(6, '1', 2, text("NEW-BOARD", 32));
    EXPECT_EQ(reply(53, 0, 32), text("NEW-SERIAL", 32));
    EXPECT_EQ(reply(70, 0, 32), text("NEW-BOARD", 32));
    // Without a number the reply keeps its 32 bytes but starts like a refusal: '5' is 53, the
    // command itself, followed by 0x15.
    sim().setDevice("SerialNumber", "none");
    EXPECT_EQ(reply(53, 0, 32), (Bytes{'5', 0x15} + Bytes(30, 0)));
}

// The second byte of an acknowledge is 6 by default. The key takes hexadecimal text, and the first
// byte stays the command.
TEST_F(DeviceIdentityTest, SetAcknowledgesWithItsConfiguredValue) {
    EXPECT_EQ(reply(65, 0, 2), (Bytes{65, 6}));
    sim().setDevice("SetAckValue", "0x2A");
    EXPECT_EQ(reply(65, 0, 2), (Bytes{65, 0x2A}));
}

TEST_F(DeviceIdentityTest, TheSerialPortsPeer) {
    // f and g in host order, a big-endian, b to e single bytes.
    Bytes setup =
        Bytes{0x78, 0x56, 0x34, 0x12, 0x02, 0, 0, 0} + be32(9600) + Bytes{8, 0, 1, 0} + Bytes(12, 0);
    EXPECT_EQ(reply(112, 0, 2, setup), (Bytes{112, 6}));
    auto records = sim().log(0, cqsim::LogFilter::opcode(112));
    ASSERT_EQ(records.size(), 1u);
    // The first eight bytes are two little-endian numbers: 78 56 34 12 is 0x12345678, or
    // 305419896, and 02 00 00 00 is 2. The rate after them is read the other way round.
    EXPECT_EQ(records[0].fields, "a=9600 b=8 c=0 d=1 e=0 f=305419896 g=2");
    reply(114, 0, 2, {'A', 'T', 'Z', 0}); // padded to an even length
    EXPECT_EQ(reply(113, 0, 64), text("ATZ", 64)) << "loopback";
    // Reading takes the text out of the peer's buffer, so a second read finds only zeros.
    EXPECT_EQ(reply(113, 0, 64), Bytes(64, 0));
    ASSERT_TRUE(sim().serialMode("script"));
    // The 70 characters come in two reads, 63 and then 7, since the last of the 64 bytes stays a
    // zero. In script mode the peer answers from this queue and not with the "hi" it is sent.
    sim().serialQueue(std::string(70, 'x'));
    reply(114, 0, 2, {'h', 'i'});
    EXPECT_EQ(reply(113, 0, 64), text(std::string(63, 'x'), 64)) << "a long reply is cut at 63";
    EXPECT_EQ(reply(113, 0, 64), text("xxxxxxx", 64));
    // The padding byte of the first write does not count as sent text: the peer got "ATZ", three
    // characters.
    EXPECT_EQ(sim().serialSent(), (std::vector<std::string>{"ATZ", "hi"}));
    sim().serialMode("silent");
    sim().serialQueue("ignored");
    EXPECT_EQ(reply(113, 0, 64), Bytes(64, 0));
    EXPECT_FALSE(sim().serialMode("chatty"));
}

} // namespace
