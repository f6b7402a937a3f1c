// The track's operation modes: fast mode and its stop, TouchAndGo, endorse and restart, and badges.
#include "hostFixture.h"

using cqtest::Bytes;
using cqtest::TestPacket;
using Status = std::pair<uint16_t, uint16_t>;

namespace {

class TrackModesTest : public cqtest::HostFixture {
  protected:
    // The host's part of a document in fast mode: take the images, end the document.
    void takeImages() {
        // The images have to be announced by bit 0x10 before an address is set. Mode 1 comes first
        // and mode 128 then ends the document, each acknowledged with 6.
        pollUntil(0x10, 0x10);
        EXPECT_EQ(setAddress(0, 1), 6);
        EXPECT_EQ(setAddress(0, 128), 6);
    }
};

TEST_F(TrackModesTest, FastModeFeedsOnByItselfUntilTheFeederIsEmpty) {
    sim().loadStackText("[Stack]\nCount=4\n");
    TestPacket p;
    p.readMode = 0;
    p.operation = 128;
    sendPacket(p);
    // The single start of this test. The loop below only takes images, so documents two to four
    // have to come from the device's own feeding.
    ASSERT_EQ(start(), 6);
    for (int i = 0; i < 4; ++i)
        takeImages();
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::pocketed(4), 20000));
    EXPECT_EQ(status(), Status(0, 0)) << "the end the host looks for: no track, no code line, subst 0";
    EXPECT_EQ(sim().counters().commands[1], 1u) << "one start, then the device feeds on";
    // The gaps are measured between the feed times t0 of neighbours, so the loop starts at the
    // second document.
    auto docs = sim().documents();
    ASSERT_EQ(docs.size(), 4u);
    for (size_t i = 1; i < docs.size(); ++i)
        EXPECT_GE(docs[i].t0 - docs[i - 1].t0, 300u) << "FastFeedGapMs after the feed before";
    // The next document was in the track before the one before it was done.
    EXPECT_LT(docs[1].t0, docs[0].stages.back().second);
}

TEST_F(TrackModesTest, StopFastModeEndsTheAutomaticFeeds) {
    // The short gap brings the second document out early, while images and pockets take seconds.
    // This leaves time to send the stop with two documents under way.
    sim().loadStackText("[Stack]\nCount=4\n[Timing]\nFastFeedGapMs=100\nImageMs=2000\nPocketMs=3000\n");
    TestPacket p;
    p.readMode = 0;
    p.operation = 0x80;
    sendPacket(p);
    ASSERT_EQ(start(), 6);
    // The stop is sent once two of the four have left the feeder. Both still have to be served by
    // the host, hence the two calls of takeImages() after it.
    ASSERT_TRUE(sim().waitFor(
        cqsim::Condition::when([](const cqsim::Snapshot& s) { return s.feederCount == 2; }), 20000));
    EXPECT_EQ(ack(35, 0), (Bytes{35, 6}));
    takeImages();
    takeImages();
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::pocketed(2), 20000));
    EXPECT_EQ(sim().feederCount(), 2);
    // With two documents left, the feeder bit is still set and the track bits are clear.
    EXPECT_EQ(status(), Status(0x0001, 0));
    // A start in normal mode feeds one.
    p.operation = 0;
    // Changing p alone does nothing on the device; the operation mode goes over with the packet,
    // which therefore has to be sent again before the start.
    sendPacket(p);
    ASSERT_EQ(start(), 6);
    takeImages();
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::pocketed(3), 20000));
    EXPECT_EQ(sim().feederCount(), 1);
}

TEST_F(TrackModesTest, TouchAndGoHoldsTheDocumentUntilItIsReleased) {
    sim().loadStackText("[Doc1]\nCodeLine=42\n[Doc2]\n");
    TestPacket p;
    p.operation = 0x2;
    sendPacket(p);
    ASSERT_EQ(start(), 6);
    pollUntil(0x4, 0x4);
    codeLineBuffer();
    pollUntil(0x10, 0x10);
    // The images are addressed with mode 2 here, and the document stays in the track afterwards.
    // Its release is the separate mode 128 further down.
    EXPECT_EQ(setAddress(0, 2), 6);
    Status held = pollUntil(0x20, 0x20);
    // 0x0023 is 0x20 for the stop, 0x02 for the track and 0x01 for the feeder.
    EXPECT_EQ(held, Status(0x0023, 0)) << "stopped in the track, the next one in the feeder";
    EXPECT_EQ(sim().documents()[0].hold, "touchandgo");
    // The application's decision: another pocket and an endorsement, then the release.
    p.pocket = 1;
    p.endorsement = "SORTED";
    // The new packet has to arrive before the release, since the document goes to its pocket right
    // after that.
    sendPacket(p);
    EXPECT_EQ(setAddress(0, 128), 6);
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::pocketed(1), 20000));
    auto d = sim().documents()[0];
    EXPECT_EQ(d.pocket, 1);
    EXPECT_TRUE(d.hold.empty());
    // The counter is kept by pocket number, so index 1 shows that the document did not go to
    // pocket 0.
    EXPECT_EQ(sim().counters().pocketed[1], 1u);
}

TEST_F(TrackModesTest, EndorseAndRestartWaitsForTheDecision) {
    // Both cases start with "FIRST" and the packet's default pocket. With a decision, the second
    // packet replaces both values; without one, the first packet's values hold.
    struct Case {
        const char* what;
        bool decide;
        const char* printed;
        int pocket;
    } cases[] = {{"restart", true, "SECOND", 1}, {"time-out", false, "FIRST", 0}};
    // The time-out is loaded once, before the loop, and the test relies on it for the case that
    // sends no decision: the document then goes on after 1500 ms.
    sim().loadStackText("[Timing]\nDecisionTimeoutMs=1500\n");
    for (const auto& c : cases) {
        sim().loadStackText("[Doc1]\nCodeLine=9\n");
        TestPacket p;
        p.operation = 0x4;
        p.endorsement = "FIRST";
        sendPacket(p);
        ASSERT_EQ(start(), 6);
        pollUntil(0x4, 0x4);
        codeLineBuffer();
        pollUntil(0x20, 0x20); // waits before its endorsement
        // back() is the document just fed, in the second round too.
        EXPECT_EQ(sim().documents().back().hold, "decision") << c.what;
        if (c.decide) {
            p.endorsement = "SECOND";
            p.pocket = 1;
            sendPacket(p);
        }
        pollUntil(0x10, 0x10);
        EXPECT_EQ(setAddress(0, 1), 6);
        // Waits for the whole track to come to rest, so that the printed text and the pocket read
        // below are final.
        ASSERT_TRUE(sim().waitFor(cqsim::Condition::idle(), 20000));
        auto d = sim().documents().back();
        EXPECT_EQ(d.endorsementPrinted, c.printed) << c.what;
        EXPECT_EQ(d.pocket, c.pocket) << c.what;
    }
}

TEST_F(TrackModesTest, BadgesGiveTheirPartsWithoutATrack) {
    sim().loadStackText("[Doc1]\nKind=badge\nBadge1=ALPHA\nBadge2=BETA\nBadge3=GAMMA\n"
                        "[Doc2]\nKind=badge\nBadge1=X\nBadgeError=1\n");
    sendPacket(TestPacket{});
    EXPECT_EQ(status(), Status(0, 0)) << "badges are no paper in the feeder";
    ASSERT_EQ(start(), 6);
    Status s = pollUntil(0x80, 0x80);
    EXPECT_EQ(s, Status(0x0084, 0)) << "CODE_LINE_BADGE with CODE_LINE_READY, no track";
    // Reading the buffer also clears the badge bits, as the zero status further down shows. The
    // next badge is started after that.
    Bytes b = codeLineBuffer();
    // Reads up to the first zero byte, so each part must be closed by one within its field: 84
    // bytes for the first, 44 for the second.
    auto part = [&](size_t at) { return std::string(reinterpret_cast<const char*>(b.data()) + at); };
    EXPECT_EQ(part(0), "ALPHA") << "not reversed";
    EXPECT_EQ(part(84), "BETA");
    EXPECT_EQ(part(128), "GAMMA");
    EXPECT_EQ(b[255], 0);
    EXPECT_EQ(status(), Status(0, 0));
    ASSERT_EQ(start(), 6) << "the restart takes the next badge";
    // 0x00C4 is the 0x0084 of a good badge plus 0x40 for BadgeError=1.
    EXPECT_EQ(pollUntil(0x80, 0x80), Status(0x00C4, 0)) << "with the read error";
    codeLineBuffer();
    EXPECT_EQ(status(), Status(0, 0));
}

} // namespace
