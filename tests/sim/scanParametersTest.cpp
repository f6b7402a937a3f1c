// The scan-parameter commands: the packet as it came (10, 11), saved (16), what the device cannot use in
// it, and the late change (33).
#include "hostFixture.h"

using cqtest::Bytes;
using cqtest::TestPacket;

namespace {

class ScanParametersTest : public cqtest::HostFixture {};

TEST_F(ScanParametersTest, ThePacketIsKeptAsItCame) {
    EXPECT_EQ(reply(11, 0, 28), Bytes(28, 0)) << "zeros before the first packet";
    EXPECT_FALSE(sim().lastPacket().received);
    TestPacket p;
    // The values have different high and low bytes, so a swapped order would show: 0x0578 must be
    // logged as 1400, 0x0340 and 0x01A0 as 832/416, and the stamp 0x1234 as 4660.
    p.lengthPx = 0x0578;
    p.frontHeight = 0x0340;
    p.backHeight = 0x01A0;
    p.readMode = 0x1009;
    p.operation = 0x84;
    p.pocket = 1;
    p.lights = 0x21;
    p.resolution[1] = 100;
    p.factor[1] = 100;
    p.grey = 1;
    p.stamp = 0x1234;
    p.doubleLevel = 77;
    p.endorsement = "PAID %05d";
    Bytes bytes = p.bytes();
    bytes[0] = 0xDE; // the head word goes through unchanged
    bytes[3] = 0xAD;
    EXPECT_EQ(ack(10, 0, bytes), (Bytes{10, 6}));
    // Command 11 is asked for the first 28 bytes; the rest of the packet is compared through
    // lastPacket below.
    EXPECT_EQ(reply(11, 0, 28), Bytes(bytes.begin(), bytes.begin() + 28));
    cqsim::Packet last = sim().lastPacket();
    ASSERT_TRUE(last.received);
    EXPECT_EQ(Bytes(last.bytes.begin(), last.bytes.end()), bytes);
    auto records = sim().log(0, cqsim::LogFilter::opcode(10));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].fields,
              "length=1400 heights=832/416 readmode=0x1009 op=0x84 pocket=1 lights=0x21 "
              "res=200/100 factor=200/100 grey=1 stamp=4660 double=77 endorse=\"PAID %05d\"");
    // Saving is a separate step: a received packet does not become the saved one until command 16
    // copies it.
    EXPECT_FALSE(sim().savedPacket().received);
    EXPECT_EQ(ack(16, 0), (Bytes{16, 6}));
    EXPECT_EQ(sim().savedPacket().bytes, last.bytes);
}

TEST_F(ScanParametersTest, WhatTheDeviceCannotUseIsAWarning) {
    // Each entry spoils one field of a default packet and names the warning it must raise. The
    // light 0x03, for example, puts 3 in the front half, where 0 to 2 pick a channel.
    struct Case {
        const char* what;
        void (*change)(TestPacket&);
        const char* warning;
    } cases[] = {
        {"byte 26", [](TestPacket& p) { p.byte26 = 21; }, "packet"},
        {"pocket", [](TestPacket& p) { p.pocket = 2; }, "packet"},
        {"resolution code", [](TestPacket& p) { p.resolution[0] = 150; }, "packet"},
        {"height factor", [](TestPacket& p) { p.factor[1] = 50; }, "packet"},
        {"light", [](TestPacket& p) { p.lights = 0x03; }, "packet"},
        {"endorsement without endorser", [](TestPacket& p) { p.endorsement = "X"; }, "endorser"},
    };
    // Set for the last case: with these capabilities an endorsement draws the endorser warning.
    sim().setDevice("Capabilities", "0x1000");
    for (const auto& c : cases) {
        TestPacket p;
        c.change(p);
        // The count is taken before and after because five cases share the packet warning and the
        // counter runs on.
        uint64_t before = sim().counters().warningsOf(c.warning);
        sendPacket(p);
        EXPECT_EQ(sim().counters().warningsOf(c.warning), before + 1) << c.what;
        expectWarnings(c.warning);
    }
    sendPacket(TestPacket{}); // a sound one
    // Six cases with one warning each; the default packet adds none.
    EXPECT_EQ(sim().counters().warningsTotal, 6u);
}

TEST_F(ScanParametersTest, LateChangeRewritesTheEndorsementBeforeItIsPrinted) {
    sim().loadStackText("[Timing]\nEndorseMs=0\nEndorsePolls=2\n[Doc1]\n[Doc2]\n");
    TestPacket p;
    p.readMode = 0;
    p.endorsement = "FIRST";
    sendPacket(p);
    ASSERT_EQ(start(), 6);
    // The change is 88 bytes: a zero first byte, the new text from byte 1, and zeros to the end.
    Bytes change(88, 0);
    change[0] = 0;
    std::string text = "CHANGED";
    std::copy(text.begin(), text.end(), change.begin() + 1);
    // Sent straight after the start, before the status shows bit 0x8, so the first document takes
    // the new text.
    EXPECT_EQ(ack(33, 0, change), (Bytes{33, 6}));
    pollUntil(0x8, 0x8); // printed
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::pocketed(1), 20000));
    // Once printed, a change comes too late for that document.
    ASSERT_EQ(start(), 6);
    pollUntil(0x8, 0x8);
    // A late change gets the same acknowledge, so the difference shows in the documents alone. The
    // second keeps FIRST, which also proves that the earlier change did not alter the packet for
    // later documents.
    EXPECT_EQ(ack(33, 0, change), (Bytes{33, 6}));
    auto docs = sim().documents();
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0].endorsementPrinted, "CHANGED");
    EXPECT_EQ(docs[1].endorsementPrinted, "FIRST");
}

} // namespace
