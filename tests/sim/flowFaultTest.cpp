// Faults of the document flow and what they show: jams in the track and in the feeder, stalls, double
// feeds, device errors, faults armed for a document's stage, and how reset, eject and clearing the track
// get the device going again.
#include "hostFixture.h"

using cqtest::Bytes;
using cqtest::operator+;
using cqtest::TestPacket;
using Status = std::pair<uint16_t, uint16_t>;

namespace {

class FlowFaultTest : public cqtest::HostFixture {
  protected:
    void startOne(const std::string& stack) {
        sim().loadStackText(stack);
        sendPacket(TestPacket{});
        ASSERT_EQ(start(), 6);
    }
};

TEST_F(FlowFaultTest, EachFaultShowsInTheStatus) {
    struct Case {
        const char* what;
        const char* stack; // a second document follows
        const char* fault; // injected (for the next document when it names a stage), or null
        Status shown;      // once the fault is there
        bool jammed, stalled, doubled;
        uint64_t feederAfter;
    } cases[] = {
        {"track jam", "Jam=track@200", nullptr, {0x8023, 0x8000}, true, false, false, 1},
        {"feeder jam", "Jam=feeder@200", nullptr, {0x8001, 0x8000}, true, false, false, 2},
        {"stall", "Stall=track@200", nullptr, {0x0023, 0}, false, true, false, 1},
        {"double feed", "DoubleFeed=1", nullptr, {0x8022, 0x4000}, false, false, true, 0},
        {"device error", "Error=0x80@0", nullptr, {0x8023, 0x80}, false, false, false, 1},
        {"jam at the deco stage", "", "stage=deco : jam", {0x8023, 0x8000}, true, false, false, 1},
        {"stall at the next stage", "", "stall", {0x0023, 0}, false, true, false, 1},
        {"double at the images", "", "stage=images : double", {0x8022, 0x4000}, false, false, true, 0},
        {"error at the code line", "", "stage=codeline : error=0x10", {0x8003, 0x10}, false, false, false, 1},
    };
    for (const auto& c : cases) {
        if (c.fault) {
            std::string rule = c.fault;
            if (rule.find("stage=") != std::string::npos)
                rule = "doc=" + std::to_string(sim().documents().size() + 1) + " " + rule;
            ASSERT_NE(sim().inject(rule), 0) << c.what;
        }
        startOne(std::string("[Doc1]\n") + c.stack + "\n[Doc2]\n");
        uint16_t mask = c.shown.first & 0x8020;
        Status s = pollUntil(mask, mask);
        // The code-line, image and deco bits depend on how far the document got by then.
        EXPECT_EQ(s.first & 0xC0A3, c.shown.first) << c.what;
        EXPECT_EQ(s.second, c.shown.second) << c.what;
        auto d = sim().documents()[sim().documents().size() - (c.doubled ? 2 : 1)];
        EXPECT_EQ(d.jammed, c.jammed) << c.what;
        EXPECT_EQ(d.stalled, c.stalled) << c.what;
        EXPECT_EQ(d.doubleFed, c.doubled) << c.what;
        EXPECT_EQ(uint64_t(sim().feederCount()), c.feederAfter) << c.what;
        if (c.jammed || c.stalled || c.doubled) {
            // A reset leaves such a document in the track: the host's next start finds it (-3).
            EXPECT_EQ(ack(9), (Bytes{9, 6}));
            EXPECT_EQ(status().first & 0x8022, c.shown.first & 0x0022) << c.what;
        }
        sim().clearTrack();
        ack(9);
        EXPECT_EQ(status().first & 0x8032, 0) << c.what;
    }
    EXPECT_EQ(sim().counters().jams, 3u);
    EXPECT_EQ(sim().counters().doubleFeeds, 2u);
}

TEST_F(FlowFaultTest, ResetLetsTheOthersFinishSilently) {
    startOne("[Doc1]\nCodeLine=1\n");
    pollUntil(0x4, 0x4);
    EXPECT_EQ(ack(9), (Bytes{9, 6}));
    Status s = status();
    EXPECT_EQ(s.first & 0x0414, 0) << "no code line, deco or image bits after the reset";
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::pocketed(1), 20000));
    EXPECT_EQ(status(), Status(0, 0));
    auto d = sim().documents()[0];
    EXPECT_FALSE(d.codeLineRead);
    EXPECT_EQ(d.stages.back().first, "pocket");
}

// A document jammed after its deco stage never shows its pictures for a later document, once a reset
// has gone by and the track was cleared.
TEST_F(FlowFaultTest, AResetForgetsTheDocumentThatStoppedInTheTrack) {
    startOne("[Doc1]\nCodeLine=1\nJam=track@350\n[Doc2]\nCodeLine=2\n");
    pollUntil(0x8000, 0x8000);
    ASSERT_TRUE(sim().documents()[0].jammed);
    EXPECT_EQ(ack(9), (Bytes{9, 6}));
    sim().clearTrack();
    sendPacket(TestPacket{});
    ASSERT_EQ(start(), 6);
    pollUntil(0x10, 0x10);
    EXPECT_EQ(setAddress(0, 1), 6);
    const auto records = sim().log(0, cqsim::LogFilter::opcode(3));
    ASSERT_FALSE(records.empty());
    EXPECT_NE(records.back().fields.find(" doc=2"), std::string::npos) << records.back().text();
}

TEST_F(FlowFaultTest, EjectEmptiesTheTrackIntoPocketZero) {
    sim().loadStackText("[Timing]\nEjectMs=2000\n");
    startOne("[Doc1]\nJam=track@100\nPocket=1\n");
    pollUntil(0x8000, 0x8000);
    Bytes eject = cqtest::be16(0) + Bytes{0, 0} + cqtest::be16(16) + cqtest::be16(816) + cqtest::be16(400) +
                  cqtest::be16(400);
    EXPECT_EQ(ack(6, 4, eject), (Bytes{6, 6}));
    EXPECT_EQ(status().first & 0x2, 0x2);
    pollUntil(0x2, 0);
    EXPECT_EQ(status(), Status(0, 0)) << "the latch clears with the eject";
    auto d = sim().documents()[0];
    EXPECT_TRUE(d.pocketed);
    EXPECT_EQ(d.pocket, 0);
}

TEST_F(FlowFaultTest, TheFaultsOfAStackEntryApplyToItsDocument) {
    startOne("[Timing]\nCodeLineMs=0\nDecoMs=0\nImageMs=0\n[Doc1]\n"
             "Fault1=op=3 mode=1 : badack=21\nFault2=stage=images : notready=3000\n");
    Status s = pollUntil(0x10, 0x10);
    EXPECT_EQ(s.first & 0x4000, 0x4000) << "NOT_READY from the images on";
    EXPECT_EQ(ack(3, 1, cqtest::be32(0)), (Bytes{3, 21}));
    pollUntil(0x4000, 0);
}

TEST_F(FlowFaultTest, TheDeviceLeavesTheBusWhereTheDocumentSaysAndComesBack) {
    startOne("[Doc1]\nLeaveBus=@100:300\nPocketMs=600000\n");
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::offBus(), 20000));
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::onBus(), 20000));
    ASSERT_TRUE(host->reopen());
    EXPECT_EQ(status().first & 0x2, 0x2) << "the document is still in the track";
}

TEST_F(FlowFaultTest, AFaultThatComesTooLateIsAWarning) {
    startOne("[Timing]\nCodeLineMs=0\nDecoMs=0\nImageMs=0\nPocketMs=0\n[Doc1]\nJam=track@400\n");
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::pocketed(1), 20000));
    ASSERT_TRUE(sim().waitFor(
        cqsim::Condition::when([](const cqsim::Snapshot& s) { return s.warningsTotal >= 1; }), 20000));
    expectWarnings("flow");
}

} // namespace
