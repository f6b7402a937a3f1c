// Faults in action: before the handler, on the answers, on the bulk pieces, on the device, and the
// bookkeeping of which fired.
#include "plat/clock.h"
#include "simFixture.h"
#include "usbHost.h"

using cqtest::be32;
using cqtest::Bytes;
using cqtest::operator+;
namespace usb = plat::usb;

namespace {

// Each test talks to its own simulator through one plain host. Opcode 9 serves most tests as the
// neutral command, since its normal answer is just 9, 6, so a changed, missing or late answer
// stands out.
class FaultTest : public cqtest::SimFixture {
  protected:
    void SetUp() override {
        cqtest::SimFixture::SetUp();
        host = std::make_unique<cqtest::UsbHost>(interfacePath());
        ASSERT_TRUE(host->isOpen());
    }
    // The host lets go of its pipes before the simulator they lead to is taken down, the reverse
    // of SetUp.
    void TearDown() override {
        host.reset();
        cqtest::SimFixture::TearDown();
    }
    // The first message that answers a command. One that should not come is waited for briefly; a late
    // one would still be seen by the next exchange.
    Bytes exchange(uint8_t op, uint8_t param = 0, bool answered = true) {
        host->command(op, param);
        usb::Transfer t;
        // The read asks for 64 bytes, more than the longest answer used here (56), so the size
        // that comes back is what the device sent. Silence costs 300 ms instead of the full
        // timeout.
        return host->read(64, &t, answered ? cqtest::UsbHost::kTimeoutMs : 300);
    }
    std::unique_ptr<cqtest::UsbHost> host;
};

// Each case arms a single fault, sends the command it names and compares the bytes. An empty
// expected means silence: it picks the short wait in exchange and also demands that nothing came.
TEST_F(FaultTest, AnswerActionsChangeWhatComesBack) {
    struct Case {
        const char* fault;
        uint8_t op;
        Bytes expected;
    } cases[] = {
        {"op=9 : badack=5", 9, {9, 5}},
        {"op=9 : wrongop=10", 9, {10, 6}},
        {"op=9 : badack=0, wrongop=65", 9, {65, 0}},
        {"op=9 : noack", 9, {}},
        {"op=9 : refuse", 9, {9, 0x15}},
        {"op=9 : refuse=7", 9, {9, 7}},
        {"op=9 : drop", 9, {}},
        {"op=37 : noreply", 37, {}},
        {"op=37 : short=3", 37, {'L', 'Y', 'R'}},
        {"op=65 : short=1", 65, {65}},
    };
    for (const auto& c : cases) {
        int id = sim().inject(c.fault);
        ASSERT_GT(id, 0) << c.fault;
        EXPECT_EQ(exchange(c.op, 0, !c.expected.empty()), c.expected) << c.fault;
        // A silent answer does not show by itself that the fault was the cause, so the simulator
        // is asked as well.
        EXPECT_TRUE(sim().waitFor(cqsim::Condition::faultFired(id), 20000)) << c.fault;
        // It fired once: the next one is normal.
        Bytes normal = exchange(c.op);
        // A whole answer is 46 bytes for opcode 37 and 2 for opcodes 9 and 65. A leftover from the
        // faulty exchange would show here as a wrong size.
        EXPECT_EQ(normal.size(), c.op == 37 ? 46u : 2u) << c.fault;
    }
    // The total over the whole test: ten cases, ten firings, none of them twice.
    EXPECT_EQ(sim().counters().faultsFired, std::size(cases));
}

// Exchanges run in a fixed order because nth and piece count the messages that go by. An exchange
// added in the middle moves the later hits.
TEST_F(FaultTest, SelectorsPickTheCommand) {
    // Matches of opcode 2 with subcode 1 are numbered 1, 2, 3, 4: nth=2 lets the first pass,
    // count=2 drops the second and third, and the fourth passes again.
    sim().inject("op=2 sub=1 nth=2 count=2 : drop");
    EXPECT_EQ(exchange(2, 1).size(), 56u);      // first match passes
    EXPECT_EQ(exchange(2, 0).size(), 4u);       // another subcode does not count
    EXPECT_TRUE(exchange(2, 1, false).empty()); // second and third match drop
    EXPECT_TRUE(exchange(2, 1, false).empty());
    EXPECT_EQ(exchange(2, 1).size(), 56u);
    // A rule with every does not run out as a counted one does, so it has to be cleared before the
    // normal answer 65, 6 returns.
    sim().inject("op=65 every : badack=0");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(exchange(65), (Bytes{65, 0}));
    sim().clearFaults();
    EXPECT_EQ(exchange(65), (Bytes{65, 6}));
    sim().inject("client=1 : drop"); // another process
    EXPECT_EQ(exchange(9), (Bytes{9, 6}));
    // The count starts at the inject: opcode 9 is piece 1 and passes, 37 is piece 2 and is
    // dropped, and the next 37 is answered whole.
    sim().inject("pipe=0 piece=2 : drop"); // the second command from here on, whatever it is
    EXPECT_EQ(exchange(9), (Bytes{9, 6}));
    EXPECT_TRUE(exchange(37, 0, false).empty());
    EXPECT_EQ(exchange(37).size(), 46u);
    sim().inject("pipe=1 piece=2 : badack=1"); // the second acknowledge or reply
    EXPECT_EQ(exchange(9), (Bytes{9, 6}));
    EXPECT_EQ(exchange(9), (Bytes{9, 1}));
    // The client=1 rule was not met by this host, so it would otherwise stay armed to the end.
    sim().clearFaults();
}

TEST_F(FaultTest, CloseMakesTheSendersNextWriteFail) {
    sim().inject("op=9 : close");
    host->command(9, 0);
    // Wait until the device has taken the command. Without this the next write could go out before
    // the pipe is closed and succeed.
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::commandSeen(9), 20000));
    usb::Transfer t = host->command(2, 0);
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.error, uint32_t(usb::kErrorDeviceNotConnected));
    // The old pipes stay dead after a close; the host needs new ones before it can send again.
    ASSERT_TRUE(host->reopen());
    EXPECT_EQ(exchange(2, 0).size(), 4u);
}

// Bulk data comes in pieces of at most 65536 bytes, and the byte at offset n of this area is n %
// 251. The first byte of a piece therefore tells which offset it was taken from.
TEST_F(FaultTest, BulkPieceFaults) {
    host->command(3, 0, be32(0x2000000));
    ASSERT_EQ(host->read(2), (Bytes{3, 6}));
    sim().inject("op=36 nth=1 : bulkshort@2=10");
    // 200000 bytes make four pieces: three of 65536 and a last one of 3392. The fault cuts the
    // second to 10 bytes.
    host->command(36, 0, be32(200000));
    Bytes piece(65536);
    usb::Transfer t = usb::read(host->pipes[2], piece.data(), 65536, 1000);
    EXPECT_TRUE(t.complete(65536));
    t = usb::read(host->pipes[2], piece.data(), 65536, 1000);
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.bytes, 10u); // short: not complete
    EXPECT_EQ(piece[0], 65536 % 251);
    t = usb::read(host->pipes[2], piece.data(), 65536, 1000);
    EXPECT_TRUE(t.complete(65536));
    // The third piece starts at offset 131072, which gives 50. Had the data moved up behind the 10
    // bytes sent, it would start at 65546 and give 35.
    EXPECT_EQ(piece[0], (2 * 65536) % 251); // the pieces after it keep their places
    t = usb::read(host->pipes[2], piece.data(), 65536, 1000);
    EXPECT_TRUE(t.complete(200000 - 3 * 65536));

    sim().inject("op=36 nth=1 : bulkclose@1");
    host->command(36, 0, be32(100));
    t = usb::read(host->pipes[2], piece.data(), 100, 1000);
    EXPECT_EQ(t.error, uint32_t(usb::kErrorDeviceNotConnected));

    ASSERT_TRUE(host->reopen());
    sim().inject("pipe=2 piece=2 : short=7"); // the second piece sent from now on
    host->command(36, 0, be32(10));
    host->bulk(10, &t, 1000);
    EXPECT_TRUE(t.complete(10));
    // 65537 bytes take two pieces. The 10-byte read before was piece 1, so the 65536-byte piece is
    // number 2 and shrinks to 7.
    host->command(36, 0, be32(65537));
    host->bulk(65537, &t, 1000);
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.bytes, 7u);
    ASSERT_TRUE(host->reopen()); // the host gives up on the transfer and its pipes
    host->command(36, 0, be32(10));
    host->bulk(10, &t, 1000);
    EXPECT_TRUE(t.complete(10));
}

// The latency list is used up one entry for each request and then starts over, so the three
// requests that count=3 covers get 0, 6000 and 0 ms.
TEST_F(FaultTest, LatencyDelaysEachRequestInTurn) {
    host->command(3, 0, be32(0x2000000));
    ASSERT_EQ(host->read(2), (Bytes{3, 6}));
    sim().inject("op=36 count=3 : latency=0,6000");
    usb::Transfer t;
    host->command(36, 0, be32(16));
    host->bulk(16, &t, 5000);
    EXPECT_TRUE(t.complete(16));
    host->command(36, 0, be32(16));
    // The limit of 5000 ms has to stay below the 6000 ms delay, or the read would complete instead
    // of timing out.
    host->bulk(16, &t, 5000);
    EXPECT_TRUE(t.timedOut); // 6000 ms behind
    host->command(36, 0, be32(16));
    host->bulk(16, &t, 5000);
    EXPECT_TRUE(t.complete(16)) << "the cycle starts again";
}

TEST_F(FaultTest, DeviceActionsShowInTheStatus) {
    // Joins the two status words, stat in the high half and subst in the low half. The result is
    // an int, but comparing it with an unsigned constant such as 0x80000080 converts it, so the
    // top bit matches. A missing answer gives -1, which equals none of the values expected here.
    auto status = [&] {
        Bytes s = exchange(2, 0);
        return s.size() == 4 ? (s[0] << 24 | s[1] << 16 | s[2] << 8 | s[3]) : -1;
    };
    EXPECT_EQ(status(), 0);
    // With no selector the action takes effect at once, without waiting for a command.
    sim().inject("error=0x80");
    EXPECT_EQ(status(), 0x80000080);
    EXPECT_EQ(exchange(9), (Bytes{9, 6})); // reset clears the latch
    EXPECT_EQ(status(), 0);
    sim().inject("pocketfull=0");
    EXPECT_EQ(status(), 0x80002000);
    // The full pocket goes away by being emptied; no reset is sent here, and the next status is 0
    // again.
    sim().emptyPocket(0);
    sim().inject("op=2 nth=2 : notready=2000");
    EXPECT_EQ(status(), 0);
    EXPECT_EQ(status(), 0x40000000); // the second status shows it at once
    plat::sleepMs(2500);
    EXPECT_EQ(status(), 0);
}

TEST_F(FaultTest, ClockFaultsFireOnTheirOwn) {
    int id = sim().inject("after=500 : leave=1000");
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::offBus(), 20000));
    // A wait of 0 ms: by the time the device is seen off the bus, the firing must already be on
    // record.
    EXPECT_TRUE(sim().waitFor(cqsim::Condition::faultFired(id), 0));
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::onBus(), 20000));
    // Pipes opened before the device left are not used again, even though it is back.
    ASSERT_TRUE(host->reopen());
    EXPECT_EQ(exchange(2, 0).size(), 4u);
}

TEST_F(FaultTest, FaultsThatNeverFiredArePending) {
    sim().inject("op=1 : drop");
    sim().inject("doc=3 stage=deco : jam"); // the document flow is a later step
    int fired = sim().inject("op=9 : noack");
    exchange(9, 0, false);
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::faultFired(fired), 20000));
    // The list keeps the order of arming and shows each rule's id and text. The opcode 9 rule has
    // fired, so it is no longer in it.
    auto pending = sim().faultsPending();
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0], "1: op=1 : drop");
    EXPECT_EQ(pending[1], "2: doc=3 stage=deco : jam");
    EXPECT_EQ(sim().counters().faultsPending, 2u);
    std::string error;
    // A rule that cannot be understood gets no id: the result is 0 and the error names the
    // offending word.
    EXPECT_EQ(sim().inject("op=1 : explode", &error), 0);
    EXPECT_NE(error.find("explode"), std::string::npos);
    sim().clearFaults();
}

TEST_F(FaultTest, AnOpcodeFaultCanTakeTheDeviceOffTheBus) {
    sim().inject("op=37 : leave=500");
    usb::Transfer t;
    host->command(37, 0);
    // The device leaves instead of answering, so the read ends with the not-connected error and
    // not with a timeout.
    host->read(46, &t, 500);
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.error, uint32_t(usb::kErrorDeviceNotConnected));
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::onBus(), 20000));
    ASSERT_TRUE(host->reopen());
    EXPECT_EQ(exchange(37).size(), 46u);
}

} // namespace
