// Which document image memory shows: presentation by set-address mode, the two image banks, the
// documents the queries refer to, and the side memory of the presented document.
#include "hostFixture.h"

using cqtest::be32;
using cqtest::Bytes;
using cqtest::TestPacket;
using Status = std::pair<uint16_t, uint16_t>;

namespace {

class ImageBanksTest : public cqtest::HostFixture {
  protected:
    // count bytes of image memory from address, as the host reads a side.
    Bytes memory(uint32_t address, uint32_t count, uint8_t mode = 0) {
        // The address is set before each read, since the bulk command itself carries only a count.
        // Mode 0, the default, moves the address and leaves the presented document as it is.
        EXPECT_EQ(setAddress(address, mode), 6);
        return bulk(count);
    }
};

// With all stage times at zero, a document reaches its pocket without delay unless something holds
// it, so the tests wait for events and not for durations.
const char* kQuick = "[Timing]\nCodeLineMs=0\nDecoMs=0\nEndorseMs=0\nImageMs=0\nPocketMs=0\n";

// Images stay in a bank until a later document is presented in place of theirs. With two banks and
// a track that takes three documents, all three can be started, but the third has to stop before
// its images.
TEST_F(ImageBanksTest, AThirdDocumentWaitsForABank) {
    sim().loadStackText(std::string(kQuick) + "[Device]\nTrackCapacity=3\n[Stack]\nCount=3\n");
    TestPacket p;
    p.readMode = 0;
    sendPacket(p);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(start(), 6);
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::pocketed(2), 20000));
    Status s = status();
    // The second word counts the sets of images not yet presented. It drops to 1 with the first
    // presentation, while the third document still stands in the track.
    EXPECT_EQ(s, Status(0x0432, 2)) << "two sets of images untaken, the third document stopped";
    EXPECT_EQ(sim().documents()[2].hold, "bank");
    EXPECT_EQ(setAddress(0, 1), 6);
    EXPECT_EQ(status(), Status(0x0432, 1)) << "the presented document keeps its bank";
    // Presenting the second document releases the bank of the first, and that is what lets the
    // third go on to its pocket.
    EXPECT_EQ(setAddress(0, 1), 6);
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::pocketed(3), 20000))
        << "presenting the second freed the first's";
    EXPECT_EQ(status(), Status(0x0410, 1));
    EXPECT_EQ(setAddress(0, 1), 6);
    EXPECT_EQ(status(), Status(0, 0));
    auto docs = sim().documents();
    for (const auto& d : docs)
        EXPECT_EQ(d.presentations, 1) << d.number;
}

TEST_F(ImageBanksTest, ModesPresentTakeAndLeaveAlone) {
    sim().loadStackText(std::string(kQuick) + "[Defaults]\nPattern=flat\n[Doc1]\nPaper=201\n[Doc2]\nPaper=202\n");
    TestPacket p;
    p.readMode = 0;
    sendPacket(p);
    ASSERT_EQ(start(), 6);
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::pocketed(1), 20000));
    ASSERT_EQ(start(), 6);
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::pocketed(2), 20000));
    EXPECT_EQ(status(), Status(0x0410, 2));
    // The steps build on each other and must keep their order. Modes 0, 64 and 3 leave the count
    // and the picture alone; mode 1 presents document 1 and mode 2 then document 2. The last mode
    // 1 finds nothing left to present and keeps document 2.
    struct Step {
        uint8_t mode;
        Status after;
        uint8_t shows; // the paper of the document memory shows (15: the track, none)
    } steps[] = {
        {0, {0x0410, 2}, 15},  {64, {0x0410, 2}, 15}, {1, {0x0410, 1}, 201}, {0, {0x0410, 1}, 201},
        {3, {0x0410, 1}, 201}, {2, {0, 0}, 202},      {1, {0, 0}, 202},
    };
    for (const auto& st : steps) {
        Bytes b = memory(30 * 832 + 400, 1, st.mode);
        EXPECT_EQ(status(), st.after) << "mode " << int(st.mode);
        EXPECT_EQ(b[0], st.shows) << "mode " << int(st.mode);
    }
    expectWarnings("memory", 2); // the reads before any document was presented
}

// Probes sit in pairs on either side of each edge, so an error of one line or one pixel in the
// geometry is caught.
TEST_F(ImageBanksTest, SideMemoryIsTheDocumentOnTheTrack) {
    sim().loadStackText(std::string(kQuick) + "[Doc1]\nWidthMM=20\nHeightMM=60\nLeadInMM=3\nLiftMM=2\n"
                                              "Paper=200\nTrack=10\nBackWidthMM=30\nPattern=flat\n");
    TestPacket p;
    p.readMode = 0;
    p.resolution[1] = 100; // the back at 100 lines per inch
    p.factor[1] = 100;
    p.backHeight = 416;
    sendPacket(p);
    ASSERT_EQ(start(), 6);
    pollUntil(0x10, 0x10);
    const uint32_t cb = 832;
    // Mode 1 presents the document, and the same command sets the address of its front. The back
    // is read later with mode 0, which must not present anything.
    Bytes front = memory(0, 200 * cb, 1);
    auto at = [&](const Bytes& b, uint32_t bytes, uint32_t line, uint32_t pixel) {
        return b[line * bytes + pixel];
    };
    struct Probe {
        uint32_t line, pixel;
        uint8_t value;
    } frontProbes[] = {
        {23, 100, 10},   {24, 100, 200}, // the leading edge 3 mm after the start
        {180, 100, 200}, {181, 100, 10}, // 20 mm long: 157 lines
        {100, 15, 10},   {100, 16, 200}, // 2 mm above the track floor
        {100, 487, 200}, {100, 488, 10}, // 60 mm high: 472 pixels
    };
    for (const auto& pr : frontProbes)
        EXPECT_EQ(at(front, cb, pr.line, pr.pixel), pr.value)
            << "front line " << pr.line << " pixel " << pr.pixel;
    // The back: its own length, lines of 0.254 mm, pixels of 0.254 mm, 416 bytes a line.
    const uint32_t bb = 416;
    Bytes back = memory(0x600000, 200 * bb, 0);
    Probe backProbes[] = {{11, 50, 10}, {12, 50, 200}, {129, 50, 200}, {130, 50, 10},
                          {50, 7, 10},  {50, 8, 200},  {50, 243, 200}, {50, 244, 10}};
    for (const auto& pr : backProbes)
        EXPECT_EQ(at(back, bb, pr.line, pr.pixel), pr.value)
            << "back line " << pr.line << " pixel " << pr.pixel;
    EXPECT_EQ(memory(0, 4)[0], 10) << "the memory is unbounded: the track";
}

// The queries follow the oldest document not yet presented and, when there is none, the one that
// is presented. Asking does not use a document up: length, code line and positions all come from
// the first until a set-address with mode 1 moves on.
TEST_F(ImageBanksTest, QueriesReferToTheirDocuments) {
    sim().loadStackText(
        std::string(kQuick) +
        "[Device]\nTrackCapacity=3\n[Doc1]\nCodeLine=111\nLengthMM=100\n[Doc2]\nCodeLine=222\nLengthMM="
        "200\n");
    sendPacket(TestPacket{});
    ASSERT_EQ(start(), 6);
    ASSERT_EQ(start(), 6);
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::pocketed(2), 20000));
    EXPECT_EQ(reply(34, 0, 4), be32(245)) << "the oldest untaken document: 100 mm";
    Bytes line = codeLineBuffer();
    // The buffer is read as a zero-terminated string, so the comparison also shows that nothing
    // follows the three digits before the zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(line.data())), "111");
    ack(66, 0);
    Bytes positions = bulk(324);
    EXPECT_EQ(positions[1], 200);
    EXPECT_EQ(positions[67], 3) << "three characters";
    EXPECT_EQ(setAddress(0, 1), 6);
    EXPECT_EQ(reply(34, 0, 4), be32(489)) << "now the second: 200 mm";
    line = codeLineBuffer();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(line.data())), "222");
    EXPECT_EQ(setAddress(0, 1), 6);
    // No document is waiting any more, so the answer stays with the second instead of falling back
    // to the first.
    EXPECT_EQ(reply(34, 0, 4), be32(489)) << "the presented one";
    EXPECT_EQ(status(), Status(0, 0));
}

} // namespace
