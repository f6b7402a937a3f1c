// The device commands around the scan: parameter blocks (6), registers (48), the test generator (69), the
// data areas (4) and the document length (34).
#include "hostFixture.h"

#include <cstring>

using cqtest::be16;
using cqtest::be32;
using cqtest::Bytes;
using cqtest::operator+;
using cqtest::TestPacket;

namespace {

// Sends device commands through the host fixture and compares what comes back: a two-byte
// acknowledge (the opcode, then 6), a fixed-length reply, bulk bytes, or the simulator's own log
// and registers. Values stored with command 6 are checked by reading them back, for instance in
// the 36-byte reply that setup fetches. Commands 4 and 69 work in two steps: the command arms a
// source, and the bulk calls after it draw from it. Warnings a step is meant to raise are named
// with expectWarnings after that step.
class DeviceCommandsTest : public cqtest::HostFixture {
  protected:
    Bytes setup() { return reply(2, 5, 36); }
};

// Builds a fixed-width field: short text is padded with zeros and long text is cut at the width.
// "SER-42" at width 32 gives 6 characters and 26 zeros; text that fills the width has no
// terminator.
Bytes text(const std::string& s, size_t width) {
    Bytes b(width, 0);
    std::memcpy(b.data(), s.data(), std::min(s.size(), width));
    return b;
}

TEST_F(DeviceCommandsTest, ParameterBlocksAreToldApartBySubcodeAndLength) {
    EXPECT_EQ(ack(6, 11, be16(300) + be16(120)), (Bytes{6, 6}));
    Bytes s = setup();
    // Bytes 10 to 13 of the set-up reply hold the two limits, high byte first: 300 is 01 2C and
    // 120 is 00 78. The four speeds follow in bytes 14 to 21.
    EXPECT_EQ(Bytes(s.begin() + 10, s.begin() + 14), be16(300) + be16(120)) << "pocket limits";
    EXPECT_EQ(ack(6, 12, be16(1) + be16(2) + be16(3) + be16(4)), (Bytes{6, 6}));
    s = setup();
    EXPECT_EQ(Bytes(s.begin() + 14, s.begin() + 22), be16(1) + be16(2) + be16(3) + be16(4)) << "speeds";
    EXPECT_EQ(ack(6, 9, {1, 2, 3, 4}), (Bytes{6, 6}));
    EXPECT_EQ(ack(6, 10, {5, 6, 7, 0}), (Bytes{6, 6}));
    EXPECT_EQ(ack(6, 14), (Bytes{6, 6}));
    // Subcode 17 is sent with 2 + 4 = 6 bytes and then with 2 + 2 = 4 bytes. Both are
    // acknowledged, although a "signature" warning is expected as well.
    EXPECT_EQ(ack(6, 17, be16(2) + Bytes{1, 2, 3, 4}), (Bytes{6, 6}));
    EXPECT_EQ(ack(6, 17, be16(3) + Bytes{1, 2}), (Bytes{6, 6}));
    expectWarnings("signature");
    EXPECT_EQ(ack(6, '0', text("SER-42", 32)), (Bytes{6, 6}));
    EXPECT_EQ(reply(53, 0, 32), text("SER-42", 32));
    EXPECT_EQ(ack(6, 3, {1, 2, 3}), (Bytes{6, 6})) << "no meaning, still acknowledged";
    expectWarnings("parameterBlock");
    auto records = sim().log(0, cqsim::LogFilter::opcode(6));
    // Nine blocks were sent, and the ones that led to warnings are logged like the others.
    ASSERT_EQ(records.size(), 9u);
    EXPECT_EQ(records[0].fields, "sub=11 bytes=4 pocket limits=300/120");
}

TEST_F(DeviceCommandsTest, CalibrationAndEjectRunTheTrack) {
    // Two seconds per run leave the track busy long enough for the status read right after the
    // acknowledge to see bit 0x2.
    sim().loadStackText("[Timing]\nCalibrationMs=2000\nEjectMs=2000\n");
    // The generic calibration is an odd block of 5 bytes on the wire.
    EXPECT_EQ(ack(6, 20, {7}), (Bytes{6, 6}));
    auto records = sim().log(0, cqsim::LogFilter::opcode(6));
    ASSERT_EQ(records.size(), 1u);
    // The record's length counts the whole command block, four bytes more than the single payload
    // byte shown as bytes=1.
    EXPECT_EQ(records[0].length, 5);
    EXPECT_EQ(records[0].fields, "sub=20 bytes=1 generic calibration value=7");
    EXPECT_EQ(stat() & 0x2, 0x2) << "the track runs";
    pollUntil(0x2, 0);
    // A calibration block: A, B, C, D, E, F, G.
    Bytes block = be16(0) + Bytes{9, 8} + be16(16) + be16(816) + be16(400) + be16(400);
    // A, D, E, F and G take two bytes and B and C one, which makes the 12 bytes seen in the log.
    EXPECT_EQ(ack(6, 4, block), (Bytes{6, 6}));
    records = sim().log(0, cqsim::LogFilter::opcode(6));
    EXPECT_EQ(records.back().fields, "sub=4 bytes=12 eject A=0 B=9 C=8 D=16 E=816 F=400 G=400");
    EXPECT_EQ(stat() & 0x2, 0x2) << "an eject with an empty track shows the track busy anyway";
    pollUntil(0x2, 0);
}

TEST_F(DeviceCommandsTest, RegistersKeepWhatWasWritten) {
    // The payload is the register number followed by its value, 16 bits each.
    EXPECT_EQ(ack(48, 0, be16(0x1234) + be16(0xBEEF)), (Bytes{48, 6}));
    EXPECT_EQ(ack(48, 0, be16(0xFFFF) + be16(7)), (Bytes{48, 6}));
    auto regs = sim().registers();
    EXPECT_EQ(regs[0x1234], 0xBEEF);
    EXPECT_EQ(regs[0xFFFF], 7);
    EXPECT_EQ(regs[0], 0);
}

TEST_F(DeviceCommandsTest, TheTestGeneratorRepeatsItsDataOrCounts) {
    EXPECT_EQ(ack(69, 0, {1, 2, 3}), (Bytes{69, 6}));
    // Eight bytes from a pattern of three stop after the 2 of the third round, so the next read
    // begins with 3.
    EXPECT_EQ(bulk(8), (Bytes{1, 2, 3, 1, 2, 3, 1, 2}));
    EXPECT_EQ(bulk(2), (Bytes{3, 1})) << "the next read goes on";
    // Without a payload the generator counts up from the parameter and wraps after 255.
    EXPECT_EQ(ack(69, 250), (Bytes{69, 6}));
    EXPECT_EQ(bulk(8), (Bytes{250, 251, 252, 253, 254, 255, 0, 1}));
    Bytes big = bulk(70000);
    // Eight bytes were read before, so the last byte is 250 + 8 + 69999 = 70257, which is 113
    // modulo 256.
    EXPECT_EQ(big[69999], uint8_t(250 + 8 + 69999)) << "it counts on from the reads before";
}

TEST_F(DeviceCommandsTest, DataAreasHaveTheirSizes) {
    struct Case {
        int area;
        uint32_t length;
        Bytes head; // the first bytes
    } cases[] = {
        {47, 4, Bytes{0xFF, 0xEF, 0, 0}}, // 630 lines of 104 bytes: n - 1 = 65519
        {48, 4, Bytes{0, 0, 0, 0}},       {42, 65520, Bytes{0, 0}},   {43, 1024, Bytes{0, 0}},
        {44, 1024, Bytes{0, 0}},          {45, 4, Bytes{0, 0, 0, 0}}, {46, 17408, Bytes{0, 0}},
    };
    for (const auto& c : cases) {
        // The payload is an offset and a length; from offset 0 the area has to deliver the full
        // length.
        EXPECT_EQ(ack(4, uint8_t(c.area), be32(0) + be32(c.length)), (Bytes{4, 6})) << c.area;
        Bytes b = bulk(c.length);
        ASSERT_EQ(b.size(), c.length) << c.area;
        EXPECT_EQ(Bytes(b.begin(), b.begin() + std::ptrdiff_t(c.head.size())), c.head) << c.area;
    }
    // A short document has a shorter zone.
    sim().loadStackText("[Doc1]\nWidthMM=50\nLeadInMM=3\n");
    TestPacket p;
    p.readMode = 0;
    sendPacket(p);
    ASSERT_EQ(start(), 6);
    ack(4, 47, be32(0) + be32(4));
    // 53 mm at 200 dpi is 417.3 lines, rounded up to 418. Times 104 that is 43472 bytes, and the
    // area reports one less.
    EXPECT_EQ(bulk(4), be16(418 * 104 - 1) + be16(0)) << "(3 + 50) mm at 200 dpi: 418 lines";
    // One warning for each of the seven areas read in the loop above.
    expectWarnings("noDocument", 7); // the areas before any document
    // Area 45 has 4 bytes, so offset 2 plus length 4 runs two past its end. The read still
    // delivers the full count, filled with zeros.
    ack(4, 45, be32(2) + be32(4));
    EXPECT_EQ(bulk(4), Bytes(4, 0));
    expectWarnings("area"); // past its end
    ack(4, 50, be32(0) + be32(8));
    EXPECT_EQ(bulk(8), Bytes(8, 0));
    expectWarnings("area");
    // Offset and length together exceed 32 bits, so a check on a wrapped sum would go wrong. The
    // command is acknowledged and the read yields zeros.
    EXPECT_EQ(ack(4, 42, be32(0xFFFFFF00) + be32(0xFFFFFFFF)), (Bytes{4, 6})) << "an absurd piece";
    EXPECT_EQ(bulk(8), Bytes(8, 0));
    expectWarnings("area");
}

TEST_F(DeviceCommandsTest, DocumentLengthIsTheCountTheHostTurnsIntoMillimetres) {
    struct Case {
        const char* lengthKey;
        uint32_t count;
    } cases[] = {{"LengthMM=175", 428}, {"LengthMM=409", 1000}, {"WidthMM=80", 196}, {"LengthMM=0", 0}};
    // The counts fit 0.409 mm each, rounded to the nearest: 175 / 0.409 = 427.9 gives 428, and 80
    // / 0.409 = 195.6 gives 196.
    for (const auto& c : cases) {
        sim().loadStackText(std::string("[Timing]\nImageMs=0\nDecoMs=0\nCodeLineMs=0\n[Doc1]\n") +
                            c.lengthKey + "\n");
        TestPacket p;
        p.readMode = 0;
        sendPacket(p);
        ASSERT_EQ(start(), 6);
        pollUntil(0x10, 0x10);
        EXPECT_EQ(reply(34, 0, 4), be32(c.count)) << c.lengthKey;
        // Takes the images, so that the device can become idle before the next case loads its
        // stack.
        EXPECT_EQ(setAddress(0, 1), 6);
        ASSERT_TRUE(sim().waitFor(cqsim::Condition::idle(), 20000));
    }
}

} // namespace

namespace {

// Captures come from the black level plus a drift per side: 20 - 2 = 18 for the front (a = 0) and
// 20 + 3 = 23 for the back (a = 1).
class DarkCaptureTest : public cqtest::HostFixture {
  protected:
    cqsim::SimConfig simConfig() override {
        cqsim::SimConfig c;
        c.configText = "[Calibration]\nBlack=20\nDriftFront=-2\nDriftBack=3\n";
        return c;
    }
    // The announced read: count, a, b; the bytes come without an acknowledge.
    Bytes capture(uint8_t a, uint16_t count = 27648) {
        host->command(52, 0, be16(count) + Bytes{a, 0});
        plat::usb::Transfer t;
        Bytes b = host->bulk(count, &t);
        EXPECT_TRUE(t.complete(count > 65536 ? 65536 : count)) << "capture " << int(a);
        return b;
    }
};

TEST_F(DarkCaptureTest, CapturesAreTheBlackWithTheDrift) {
    // Without a source the read still completes with its 16 bytes, and the mistake shows up as a
    // warning.
    capture(0, 16);
    expectWarnings("noSource"); // before command 51
    EXPECT_EQ(ack(51, 0), (Bytes{51, 6}));
    EXPECT_EQ(capture(0), Bytes(27648, 18));
    EXPECT_EQ(capture(1), Bytes(27648, 23));
    // A shorter count is served in full with the same level, but warned about.
    EXPECT_EQ(capture(0, 100), Bytes(100, 18));
    expectWarnings("countBeyondSource"); // a count that is not the capture's
}

} // namespace
