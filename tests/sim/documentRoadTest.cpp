// A document's road as the host polls it: feed, code line, deco, images, pocket; its times on the scaled
// clock; refused starts; pockets that warn and fill; errors the device latches.
#include "device/deviceState.h"
#include "hostFixture.h"
#include "plat/clock.h"

using cqtest::be32;
using cqtest::Bytes;
using cqtest::operator+;
using cqtest::TestPacket;
using Status = std::pair<uint16_t, uint16_t>;

namespace {

// Every stage waits for one status poll, so that each poll shows the next step.
const char* kStepped = "[Timing]\nCodeLineMs=0\nDecoMs=0\nEndorseMs=0\nImageMs=0\nPocketMs=0\n"
                       "CodeLinePolls=1\nDecoPolls=1\nEndorsePolls=1\nImagePolls=1\nPocketPolls=1\n";

// Follows documents from the feeder to a pocket by starting them and polling status, which returns
// the status word and the error word as a pair. Two ways of pacing are used: stage times in
// milliseconds, and kStepped, where the times are zero and a stage advances per poll, so the exact
// sequence of status words can be compared. A test usually sends a scan packet, starts, reads the
// code line if there is one, waits for the images and takes them with setAddress. Where the status
// cannot tell enough, the simulator's counters, log and document records are checked.
class DocumentRoadTest : public cqtest::HostFixture {};

TEST_F(DocumentRoadTest, TwoDocumentsStepByStep) {
    sim().loadStackText(std::string(kStepped) + "[Doc1]\nCodeLine=1234\n[Doc2]\nCodeLine=5678\n");
    // The status bits as these steps show them: 0x1 paper in the feeder, 0x2 a document in the
    // track, 0x4 code line ready, 0x400 deco done, 0x10 images ready. So 0x0413 is all of them but
    // the code line. Since a poll moves the document on, an added or removed status call shifts
    // every expectation after it.
    EXPECT_EQ(status(), Status(0x0001, 0));
    sendPacket(TestPacket{});
    ASSERT_EQ(start(), 6);
    EXPECT_EQ(status(), Status(0x0003, 0)) << "fed; the other still in the feeder";
    EXPECT_EQ(status(), Status(0x0007, 0)) << "code line";
    Bytes line = codeLineBuffer();
    EXPECT_EQ(Bytes(line.begin(), line.begin() + 5), (Bytes{'4', '3', '2', '1', 0}))
        << "last character first";
    EXPECT_EQ(status(), Status(0x0403, 0)) << "deco; the code line was read to its end";
    EXPECT_EQ(status(), Status(0x0403, 0)) << "endorsed (nothing to print)";
    EXPECT_EQ(status(), Status(0x0413, 1)) << "images";
    // Taking the images clears 0x10, and the poll that follows also completes the pocket stage,
    // which clears 0x2.
    EXPECT_EQ(setAddress(0x6AC, 1), 6);
    EXPECT_EQ(status(), Status(0x0001, 0)) << "taken, and pocketed";
    sendPacket(TestPacket{});
    ASSERT_EQ(start(), 6);
    EXPECT_EQ(status(), Status(0x0002, 0));
    EXPECT_EQ(status(), Status(0x0006, 0));
    codeLineBuffer();
    EXPECT_EQ(status(), Status(0x0402, 0));
    EXPECT_EQ(status(), Status(0x0402, 0));
    EXPECT_EQ(status(), Status(0x0412, 1));
    // This time the status is polled once more before setAddress, so the document leaves the track
    // (0x2 gone) while its images are still waiting (0x10 set).
    EXPECT_EQ(status(), Status(0x0410, 1)) << "pocketed before the host took its images";
    EXPECT_EQ(setAddress(0x6AC, 1), 6);
    EXPECT_EQ(status(), Status(0, 0));
    EXPECT_EQ(start(), 0x15) << "the feeder is empty";
    expectRefusals(1);
    // Bytes 16 to 47 of the diagnostics are eight 32-bit counters, named in the next comment.
    Bytes diag = reply(2, 1, 56);
    // fed, pocket 0, pocket 1, jams, double feeds, code lines read, code-line errors, presentations
    EXPECT_EQ(Bytes(diag.begin() + 16, diag.begin() + 48),
              be32(2) + be32(2) + be32(0) + be32(0) + be32(0) + be32(2) + be32(0) + be32(2));
    auto c = sim().counters();
    EXPECT_EQ(c.documentsFed, 2u);
    EXPECT_EQ(c.pocketed[0], 2u);
    EXPECT_EQ(c.presentations, 2u);
    EXPECT_TRUE(sim().orderOf({"10", "1", "21", "36", "3 mode=1 doc=1", "1", "3 mode=1 doc=2"}));
}

TEST_F(DocumentRoadTest, StagesComeAtTheirTimes) {
    // The times are lower bounds in the order the stages are reached. Under "images first" the
    // code line waits for nothing but is still due later than the images at 150. Under "per
    // document" CodeLineMs=600 moves the code line behind the images, and the pocket, though set
    // to 100, cannot come before it and so has 600 too.
    struct Case {
        const char* what;
        const char* stack;
        std::vector<std::string> order;
        std::vector<uint64_t> after; // least ms after the start, per stage in that order
    } cases[] = {
        {"defaults",
         "[Doc1]\nCodeLine=1\n",
         {"fed", "codeline", "deco", "endorse", "images", "pocket"},
         {0, 250, 300, 350, 450, 500}},
        {"images first",
         "[Doc1]\nCodeLine=1\nImageFirst=1\n",
         {"fed", "images", "codeline", "deco", "endorse", "pocket"},
         {0, 150, 300, 300, 350, 500}},
        {"per document",
         "[Doc1]\nCodeLine=1\nCodeLineMs=600\nPocketMs=100\n",
         {"fed", "deco", "endorse", "images", "codeline", "pocket"},
         {0, 300, 350, 450, 600, 600}},
    };
    for (const auto& c : cases) {
        sim().loadStackText(c.stack);
        sendPacket(TestPacket{});
        ASSERT_EQ(start(), 6);
        pollUntil(0x4, 0x4);
        codeLineBuffer();
        // Document records from earlier cases stay in the list, so its present size is the number
        // of documents that must have been pocketed.
        ASSERT_TRUE(sim().waitFor(cqsim::Condition::pocketed(int(sim().documents().size())), 20000));
        pollUntil(0x10, 0x10, 1000);
        // Takes the images, so that they do not hang over into the next case.
        setAddress(0, 1);
        auto d = sim().documents().back();
        ASSERT_EQ(d.stages.size(), c.order.size()) << c.what;
        for (size_t i = 0; i < c.order.size(); ++i) {
            EXPECT_EQ(d.stages[i].first, c.order[i]) << c.what;
            // Checked from below only, because a busy machine can make a stage late but must not
            // make it early.
            EXPECT_GE(d.stages[i].second - d.t0, c.after[i]) << c.what << " " << c.order[i];
            if (i) {
                EXPECT_GE(d.stages[i].second, d.stages[i - 1].second) << c.what;
            }
        }
    }
}

TEST_F(DocumentRoadTest, StartsTheDeviceRefuses) {
    struct Case {
        const char* what;
        const char* stack;
        const char* fault;
        // Used with TrackCapacity=1: the first document still occupies the track, so the second
        // start is refused although there is paper.
        bool feedFirst; // one document fed before the start that is refused
    } cases[] = {
        {"empty feeder", "", nullptr, false},
        {"pocket full", "[Doc1]\n", "pocketfull=0", false},
        {"pocket 1 full, forced", "[Doc1]\nPocket=1\n", "pocketfull=1", false},
        {"error latched", "[Doc1]\n", "error=0x40", false},
        {"track full", "[Device]\nTrackCapacity=1\n[Doc1]\n[Doc2]\n", nullptr, true},
    };
    for (const auto& c : cases) {
        sim().loadStackText(c.stack);
        sendPacket(TestPacket{});
        if (c.feedFirst) {
            ASSERT_EQ(start(), 6) << c.what;
        }
        // Injected after the packet has gone out, so that the fault meets the start and not the
        // set-up before it.
        if (c.fault) sim().inject(c.fault);
        EXPECT_EQ(start(), 0x15) << c.what;
        auto records = sim().log(0, cqsim::LogFilter::opcode(1));
        EXPECT_NE(records.back().fields.find("refused"), std::string::npos) << c.what;
        expectRefusals(1);
        // Back to an idle device for the next case.
        ack(9, 0);
        sim().emptyPocket(0);
        sim().emptyPocket(1);
        sim().clearTrack();
        // The track-full case lowers this to 1, which would limit any case added after it.
        sim().setDevice("TrackCapacity", "2");
    }
}

TEST_F(DocumentRoadTest, PocketsWarnThenFill) {
    sim().loadStackText(
        std::string("[Device]\nPocketLimit0=3\nWarnMargin=1\n[Timing]\nCodeLineMs=0\nDecoMs=0\n"
                    "EndorseMs=0\nImageMs=0\nPocketMs=0\n[Stack]\nCount=4\n"));
    TestPacket p;
    // With read mode 0 these tests read no code line, and feedOne needs just the images to be
    // taken.
    p.readMode = 0;
    auto feedOne = [&](int n) {
        // The packet is sent for each document because it carries the pocket, which changes before
        // the fourth.
        sendPacket(p);
        ASSERT_EQ(start(), 6);
        ASSERT_TRUE(sim().waitFor(cqsim::Condition::pocketed(n), 20000));
        EXPECT_EQ(setAddress(0, 1), 6);
    };
    feedOne(1);
    EXPECT_EQ(status(), Status(0x0001, 0));
    feedOne(2);
    // Limit 3 less margin 1 makes the warning begin at the second document: 0x2000, with 0x1 for
    // the paper still in the feeder.
    EXPECT_EQ(status(), Status(0x2001, 0)) << "pocket 0 warns from its limit less the margin";
    feedOne(3);
    EXPECT_EQ(status(), Status(0x8001, 0x2000)) << "full: only with CQ_ERROR";
    // The packet in force still names pocket 0, which is full, so the start is refused and nothing
    // is fed.
    EXPECT_EQ(start(), 0x15);
    expectRefusals(1);
    p.pocket = 1;
    feedOne(4);
    // The fourth document was the last of the stack, so 0x1 has gone; the error of pocket 0 stays
    // although pocket 1 took the document.
    EXPECT_EQ(status(), Status(0x8000, 0x2000)) << "the other pocket still takes documents";
    Bytes setup = reply(2, 5, 36);
    // Two 16-bit counts: three documents in pocket 0 and one in pocket 1.
    EXPECT_EQ(Bytes(setup.begin() + 22, setup.begin() + 26), (Bytes{0, 3, 0, 1}));
    sim().emptyPocket(0);
    EXPECT_EQ(status(), Status(0, 0));
}

TEST_F(DocumentRoadTest, ErrorsLatchUntilAReset) {
    struct Case {
        const char* key;
        uint16_t subst;
    } cases[] = {{"Error=0x40@0", 0x40},
                 {"Error=0x80@0", 0x80},
                 {"Error=0x10@0", 0x10},
                 {"Error=0x08@0", 0x08},
                 {"CodeLineFault=error", 0x400}};
    for (const auto& c : cases) {
        sim().loadStackText(std::string(kStepped) + "[Doc1]\nCodeLine=77\n" + c.key + "\n");
        sendPacket(TestPacket{});
        ASSERT_EQ(start(), 6);
        Status s = pollUntil(0x8000, 0x8000);
        EXPECT_EQ(s.second, c.subst) << c.key;
        // The error does not take the document out of the track, so bit 0x2 is still set.
        EXPECT_EQ(s.first & 0x2, 0x2) << c.key;
        EXPECT_EQ(start(), 0x15) << c.key << ": no start while an error is latched";
        expectRefusals(1);
        EXPECT_EQ(ack(9, 0), (Bytes{9, 6}));
        // After the feed there are five stages, and kStepped completes one per poll, so eight
        // polls are enough to bring the document to its pocket.
        for (int i = 0; i < 8; ++i)
            status(); // the document goes on silently: no code line, no images
        EXPECT_EQ(status(), Status(0, 0)) << c.key;
        EXPECT_TRUE(sim().documents().back().pocketed) << c.key;
    }
}

TEST_F(DocumentRoadTest, APausedFlowStandsStill) {
    sim().loadStackText("[Doc1]\nCodeLine=5\n");
    sendPacket(TestPacket{});
    // Paused before the start, so the whole wait of 800 ms falls into the pause; without it the
    // code line would be due after 250 ms.
    sim().pauseFlow();
    ASSERT_EQ(start(), 6);
    plat::sleepMs(800);
    EXPECT_EQ(status(), Status(0x0002, 0)) << "no code line while paused";
    sim().resumeFlow();
    pollUntil(0x4, 0x4);
    auto d = sim().documents()[0];
    // A host that polls late may find the deco stage past as well.
    ASSERT_GE(d.stages.size(), 2u);
    ASSERT_EQ(d.stages[1].first, "codeline");
    EXPECT_GE(d.stages[1].second - d.t0, 250u + 800u) << "the pause is added to the stage times";
    codeLineBuffer();
    pollUntil(0x10, 0x10);
    setAddress(0, 1);
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::idle(), 20000));
}


// A long-lived simulator keeps the records of the documents on their way and of the latest finished ones,
// counts every document, and numbers them on.
TEST_F(DocumentRoadTest, ALongRunKeepsTheLatestRecordsAndCountsEveryDocument) {
    // Fifty documents more than the simulator keeps, so that old records have to be dropped during
    // the run.
    const int n = int(cqsim::kKeptFinishedDocuments) + 50;
    sim().loadStackText("[Timing]\nCodeLineMs=0\nDecoMs=0\nEndorseMs=0\nImageMs=0\nPocketMs=0\n[Stack]\nCount=" +
                        std::to_string(n) + "\n");
    TestPacket p;
    p.readMode = 0;
    // Sent once: the parameters stay in force for all the starts in the loop.
    sendPacket(p);
    for (int d = 1; d <= n; ++d) {
        ASSERT_EQ(start(), 6) << d;
        pollUntil(0x10, 0x10);
        ASSERT_EQ(setAddress(0x6AC, 1), 6) << d;
        // Waits for the track to clear before the next start, so documents do not pile up to the
        // track's capacity and get refused.
        pollUntil(0x2, 0);
    }
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::pocketed(n), 20000));
    const cqsim::Counters c = sim().counters();
    EXPECT_EQ(c.documentsFed, uint64_t(n));
    EXPECT_EQ(c.pocketed[0] + c.pocketed[1], uint64_t(n));
    EXPECT_EQ(c.presentations, uint64_t(n));
    auto docs = sim().documents();
    ASSERT_FALSE(docs.empty());
    // The extra two leave room for documents that are not yet counted among the finished ones.
    EXPECT_LE(docs.size(), cqsim::kKeptFinishedDocuments + 2);
    EXPECT_EQ(docs.back().number, n);
    for (size_t i = 0; i < docs.size(); ++i) {
        // The kept records must be the latest ones without a gap: with three left, their numbers
        // would be n - 2, n - 1 and n.
        EXPECT_EQ(docs[i].number, n - int(docs.size() - 1 - i));
        EXPECT_TRUE(docs[i].pocketed) << docs[i].number;
    }
    // Adds to the running stack instead of loading a new one, and the numbering must go on at n +
    // 1 although early records are gone.
    sim().addDocuments("[Doc1]\n");
    ASSERT_EQ(start(), 6);
    pollUntil(0x10, 0x10);
    EXPECT_EQ(setAddress(0x6AC, 1), 6);
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::pocketed(n + 1), 20000));
    EXPECT_EQ(sim().documents().back().number, n + 1);
    EXPECT_EQ(sim().counters().documentsFed, uint64_t(n + 1));
}

} // namespace
