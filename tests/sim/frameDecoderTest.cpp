// Command blocks as they arrive: pairs exchanged back over the even part, the length checked against the
// message, and what the device makes of them end to end.
#include "protocol/frameDecoder.h"
#include "simFixture.h"
#include "usbHost.h"

using cqtest::Bytes;
using cqtest::operator+;

namespace {

// A block as it is on the wire and what it must decode to. Once the pairs are exchanged the header
// is opcode, parameter and a big-endian length that includes the header: 01 03 08 00 becomes 03 01
// 00 08, which is opcode 3, mode 1, 8 bytes. In a block of 5 bytes only the first 4 are exchanged.
struct SwapCase {
    const char* what;
    Bytes wire;
    uint8_t op, param;
    Bytes payload;
};

// Written out by hand, so that the decoder is not checked against its own inverse.
const SwapCase kSwapCases[] = {
    {"set address, mode 1, 0x6AC",
     {0x01, 0x03, 0x08, 0x00, 0x00, 0x00, 0xAC, 0x06},
     3,
     1,
     {0x00, 0x00, 0x06, 0xAC}},
    {"odd block keeps its last byte", {0x14, 0x06, 0x05, 0x00, 0x07}, 6, 20, {0x07}},
    {"header only", {0x00, 0x25, 0x04, 0x00}, 37, 0, {}},
    {"text pairs", {0x00, 0x72, 0x08, 0x00, 'B', 'A', 'D', 'C'}, 114, 0, {'A', 'B', 'C', 'D'}},
};

TEST(FrameDecoder, ExchangesPairsBackOverTheEvenPart) {
    for (const auto& c : kSwapCases) {
        cqsim::DecodeResult r = cqsim::decodeFrame(c.wire.data(), c.wire.size(), false);
        ASSERT_TRUE(r.ok) << c.what << ": " << r.problem;
        EXPECT_EQ(r.command.op, c.op) << c.what;
        EXPECT_EQ(r.command.param, c.param) << c.what;
        EXPECT_EQ(r.command.length, c.wire.size()) << c.what;
        EXPECT_EQ(Bytes(r.command.payload(), r.command.payload() + r.command.payloadSize()), c.payload)
            << c.what;
        // The same table checks the opposite direction, so the builder the other tests send with
        // is held to the handwritten bytes too.
        EXPECT_EQ(cqtest::commandBlock(c.op, c.param, c.payload), c.wire)
            << c.what << " (the test's builder)";
    }
}

TEST(FrameDecoder, RefusesWhatIsNoBlock) {
    struct Case {
        const char* what;
        Bytes wire;
        // Passed apart from wire, because a cut receive reports more bytes than the buffer holds:
        // 70000 against 64 here. The decoder must refuse such a block without reading that far.
        size_t size;
        bool truncated;
    } cases[] = {
        {"shorter than a header", {0x00, 0x02, 0x03}, 3, false},
        {"empty", {}, 0, false},
        {"length field too small", {0x00, 0x25, 0x04, 0x00, 0x00, 0x00}, 6, false},
        {"length field too large", {0x00, 0x02, 0x10, 0x00}, 4, false},
        {"length unswapped", {0x00, 0x02, 0x00, 0x04}, 4, false},
        {"longer than 2048", Bytes(2049, 0), 2049, false},
        {"cut by the receive", Bytes(64, 0), 70000, true},
    };
    for (const auto& c : cases) {
        cqsim::DecodeResult r = cqsim::decodeFrame(c.wire.data(), c.size, c.truncated);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_FALSE(r.problem.empty()) << c.what;
    }
}

class FramesOnThePipe : public cqtest::SimFixture {};

TEST_F(FramesOnThePipe, TheDeviceReadsTheWireBytes) {
    cqtest::UsbHost host(interfacePath());
    // Sent with write and not with command, so the bytes reach the pipe exactly as the table has
    // them.
    host.write(kSwapCases[0].wire);
    EXPECT_EQ(host.read(2), (Bytes{3, 6}));
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::commandSeen(3), 20000));
    auto records = sim().log(0, cqsim::LogFilter::opcode(3));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].param, 1);
    EXPECT_EQ(records[0].fields, "mode=1 addr=0x00006AC area=front");
}

TEST_F(FramesOnThePipe, ABadFrameIsAWarningAndGetsNoAnswer) {
    cqtest::UsbHost host(interfacePath());
    // An unswapped length (0x0400 once exchanged, for 4 bytes), a block shorter than a header, and
    // one above the limit of 2048.
    const Bytes bad[] = {{0x00, 0x02, 0x00, 0x04}, {0x25, 0x00}, Bytes(2100, 0)};
    for (const auto& b : bad)
        host.write(b);
    plat::usb::Transfer t;
    host.read(4, &t, 300);
    EXPECT_TRUE(t.timedOut); // nothing came back
    // A good command still gets its whole answer, so the bad blocks have not put the device out of
    // step.
    host.command(2, 0);
    host.read(4, &t);
    EXPECT_TRUE(t.complete(4));
    expectWarnings("frame", 3);
}

} // namespace
