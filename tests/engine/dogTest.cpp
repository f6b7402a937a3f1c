/*
 * Tests the list of documents in flight and the ways a run waits for it or gives it up. A document
 * is queued with a mask of expected images, each side clears its bits as it completes, and a
 * release returns the record to a fixed pool. An abort stops the run, waits for the busy sides to
 * finish, and ends in either the all-done callback or a time-out error. Plain list tests use the
 * Dog fixture, while aborts run against a simulated scanner; both share one set-up, because list,
 * flags and settings are global. Waits are measured on the scaled plat clock, so helper threads
 * sleep and measure with plat calls too.
 */
#include "dog.h"
#include "callbacks.h"
#include "engineFlags.h"
#include "settingsFile.h"
#include "simFixture.h"
#include "tempDir.h"
#include "traceLog.h"
#include "usbDriverAccess.h"

#include "plat/clock.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Set by the callbacks; -1 in lastAllDone means that no all-done call has come yet.
std::atomic<int> allDoneCalls{0}, lastAllDone{-1}, errors{0}, lastError{0};

// Settings, callbacks and the list as a run leaves them, with a private trace log in dir.
void dogSetUp(const cqtest::TempDir& dir) {
    setenv("TMPDIR", dir.path().c_str(), 1);
    logResetForTest();
    cqLogFile(dir.file("cq.log").c_str(), 1 << 20);
    RSet = RSetRecord{};
    RSet.ProcessingTimeout = 5000;
    RSet.OverlappedCallbacks = 1;
    RSet.TRACELEVEL = 0x2;
    // Flags left by an earlier test would change the next one: a busy side makes an abort wait,
    // and allDoneSent keeps the all-done callback from being sent.
    engineFlags().busySides = 0;
    engineFlags().holdCountDown = 0;
    engineFlags().allDoneSent = 0;
    engineFlags().stopRequest = 0;
    // A failed ASSERT returns from this function only. The calling SetUp runs on, but gtest then
    // skips the test body.
    ASSERT_EQ(dogListCreate(), 1);
    allDoneCalls = 0, lastAllDone = -1, errors = 0, lastError = 0;
    cqOnAllDone([](int d) {
        ++allDoneCalls;
        lastAllDone = d;
    });
    cqOnError([](int e) {
        ++errors;
        lastError = e;
    });
}

void dogTearDown() {
    cqOnAllDone(nullptr);
    cqOnError(nullptr);
    dogListDestroy();
    engineFlags().stopRequest = 0;
    logResetForTest();
    unsetenv("TMPDIR");
}

class Dog : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::setTimeScale(50);
        dogSetUp(dir);
    }
    void TearDown() override {
        dogTearDown();
        plat::setTimeScale(1);
    }
    cqtest::TempDir dir;
};

TEST_F(Dog, CompletionTable) {
    // A result of 256 means that sides are still pending, 0 that the document is finished and
    // first in the list. Side 4 clears image bit 1 and side 2 clears bit 4, so mask 5 needs both,
    // in either order, and a side that reports twice changes nothing.
    const struct {
        uint32_t images;
        std::vector<int> sides; // completion order
        std::vector<int> results;
    } cases[] = {
        {5, {4, 2}, {256, 0}},
        {5, {2, 4}, {256, 0}},
        {1, {4}, {0}},
        {4, {2}, {0}},
        {5, {4, 4, 2}, {256, 256, 0}},
        {3, {4}, {0}} /* bit 2 has no thread: it never blocks completion */,
        {16, {}, {}},
    };
    for (const auto& c : cases) {
        DogRecord* r = dogQueue(100, c.images);
        ASSERT_NE(r, nullptr);
        for (size_t i = 0; i < c.sides.size(); ++i)
            EXPECT_EQ(dogClearSides(100, sideBits(c.sides[i])), c.results[i]) << c.images << " step " << i;
        if (c.images == 16) {
            EXPECT_EQ(r->pending, 0u) << "no side bit: nothing pending";
        }
        // Every row reuses document number 100, so its record must leave the list before the next
        // row queues the same number.
        dogRelease(100);
        EXPECT_EQ(dogCount(), 0);
    }
    EXPECT_EQ(dogClearSides(999, 1), -2);
}

// The result for a finished document is the number of entries ahead of it. Document 3 gives 2
// while 1 and 2 are still listed; document 2 gives 0 once document 1 has been released.
TEST_F(Dog, PositionsFollowTheOrderOfEntry) {
    for (uint32_t d = 1; d <= 3; ++d)
        dogQueue(d, 5);
    EXPECT_EQ(dogClearSides(3, 1), 256);
    EXPECT_EQ(dogClearSides(3, 12), 2);
    EXPECT_EQ(dogClearSides(1, 13), 0);
    EXPECT_NE(dogRelease(1), nullptr);
    // A second release finds nothing and returns null, so a caller can tell whether it was the one
    // that removed the document.
    EXPECT_EQ(dogRelease(1), nullptr);
    EXPECT_EQ(dogClearSides(2, 13), 0);
    EXPECT_EQ(dogFind(3)->document, 3u);
    dogReleaseAll();
    EXPECT_EQ(dogCount(), 0);
    EXPECT_EQ(dogClearSides(3, 1), -2) << "a side completing a released document";
}

TEST_F(Dog, PoolOfThirty) {
    for (uint32_t d = 1; d <= 30; ++d)
        ASSERT_NE(dogQueue(d, 5), nullptr);
    // A full pool refuses the document with null and leaves the thirty entries as they were.
    EXPECT_EQ(dogQueue(31, 5), nullptr);
    EXPECT_EQ(dogCount(), 30);
    dogReleaseAll();
    EXPECT_NE(dogQueue(31, 5), nullptr);
}

TEST_F(Dog, DocumentRecordFill) {
    uint8_t scanSet[kScanSetHead];
    // Each byte holds its own index, which shows where the copy starts: ScanSettings[0] is byte 4
    // of the scan set, so ScanSettings[103] is byte 107.
    for (int i = 0; i < kScanSetHead; ++i)
        scanSet[i] = uint8_t(i);
    DogRecord* r = dogQueue(7, 5);
    memset(&r->record, 0xAB, sizeof r->record); // a record reused from an earlier document
    // Longer than both code-line fields, which keep 79 and 255 characters and end in a zero.
    std::string line(300, 'x');
    dogFillRecord(r, scanSet, line.c_str());
    const DocumentRecord& d = r->record;
    EXPECT_EQ(d.DocNumber, 7u);
    EXPECT_EQ(d.ScanSettings[0], 4);
    EXPECT_EQ(d.ScanSettings[103], 107);
    EXPECT_EQ(strlen(d.CodeLine), 79u);
    EXPECT_EQ(strlen(d.CodeLineLong), 255u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(d.Main[i], nullptr);
        EXPECT_EQ(d.Second[i], nullptr);
    }
    // The earlier long line left an 'x' at index 200 of CodeLineLong, so a zero there proves that
    // the whole tail is cleared, not just the end of the new text.
    dogFillRecord(r, scanSet, "short");
    EXPECT_STREQ(d.CodeLine, "short");
    EXPECT_EQ(d.CodeLine[79], 0);
    EXPECT_EQ(d.CodeLineLong[200], 0) << "zero-padded";
    // Both sources may be null; the code line then becomes empty instead of keeping the previous
    // one.
    dogFillRecord(r, nullptr, nullptr);
    EXPECT_STREQ(d.CodeLine, "");
}

// The aborts reset the scanner they run against: the document list's own fixture with a simulator.
class DogAbort : public cqtest::SimFixture {
  protected:
    int timeScale() override { return 50; }
    void SetUp() override {
        SimFixture::SetUp();
        // An ASSERT that fails in the base SetUp only returns from there, so without this check
        // the set-up would go on without a working simulator.
        if (HasFatalFailure()) return;
        usbDriverResetForTest();
        dogSetUp(dir());
        engineFlags().runFlag = 1;
    }
    void TearDown() override {
        dogTearDown();
        engineFlags().runFlag = 0;
        usbDriverResetForTest();
        SimFixture::TearDown();
    }
    // Resets the simulator saw.
    uint64_t resets() { return sim().counters().commands[9]; }
    const cqtest::TempDir& logDir() { return dir(); }
};

TEST_F(DogAbort, AbortResetsTheScannerWaitsForProcessingAndSendsAllDoneOnce) {
    // Side 4 stays busy for 1000 ms of the 5000 ms allowed, so the abort has to wait but ends
    // without an error.
    engineFlags().busySides = 4;
    std::thread worker([] {
        plat::sleepMs(1000);
        engineFlags().busySides &= ~4;
    });
    dogAbort(10);
    worker.join();
    EXPECT_EQ(resets(), 1u);
    EXPECT_EQ(engineFlags().runFlag, 0) << "the run is stopped";
    EXPECT_EQ(engineFlags().stopRequest, 1);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(allDoneCalls, 1);
    // dogAbort takes the failed document's number and reports the one before it: 10 gives 9. The
    // second abort leaves the count at 1 because allDoneSent is still set.
    EXPECT_EQ(lastAllDone, 9) << "the document before the one that failed";
    dogAbort(11);
    EXPECT_EQ(resets(), 2u) << "every abort resets";
    EXPECT_EQ(allDoneCalls, 1) << "never twice in a run";
    EXPECT_NE(cqtest::readFile(logDir().file("cq.log")).find(" M Processing Queues empty in dogAbort() after"),
              std::string::npos);
}

TEST_F(DogAbort, AbortTimesOutOnAStuckSide) {
    RSet.ProcessingTimeout = 2000;
    // Nobody clears this bit, so only the time-out can end the wait. The abort then reports the
    // error in place of all-done and clears the bit itself.
    engineFlags().busySides = 2;
    uint64_t t0 = plat::nowMs();
    dogAbort(5);
    uint64_t waited = plat::nowMs() - t0;
    EXPECT_EQ(resets(), 1u);
    EXPECT_GE(waited, 2000u);
    EXPECT_LE(waited, 2000u + 5000u) << "ends after the time-out, not much later (slack for a loaded machine)";
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(lastError, 0x1000000);
    EXPECT_EQ(engineFlags().busySides, 0) << "the next run does not wait for it again";
    EXPECT_EQ(allDoneCalls, 0);
    EXPECT_NE(cqtest::readFile(logDir().file("cq.log")).find("EM Processing Timeout in dogAbort() after"),
              std::string::npos);
}

// A scanner that has left the bus cannot be reset: the abort still stops the run and waits.
TEST_F(DogAbort, AScannerGoneStillEndsTheRun) {
    sim().leaveBus(-1);
    // Waits until the device is really off the bus, so that the abort's reset meets a missing
    // scanner and not one about to leave.
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::offBus(), 30000));
    dogAbort(3);
    EXPECT_EQ(engineFlags().runFlag, 0);
    EXPECT_EQ(engineFlags().stopRequest, 1);
    EXPECT_EQ(allDoneCalls, 1);
    EXPECT_EQ(errors, 0) << "the reset's failure is the next start's to report";
}

TEST_F(DogAbort, HoldCountDownLetsTheClockStand) {
    // The hold lasts 2500 ms and the time-out is 1000 ms. The full time-out still has to pass
    // after the hold ends, so the abort takes at least 3500 ms of clock time.
    RSet.ProcessingTimeout = 1000;
    engineFlags().busySides = 4;
    engineFlags().holdCountDown = 1;
    std::thread holder([] {
        plat::sleepMs(2500); // held far longer than the time-out
        engineFlags().holdCountDown = 0;
    });
    uint64_t t0 = plat::nowMs();
    dogAbort(3);
    holder.join();
    uint64_t waited = plat::nowMs() - t0;
    EXPECT_GE(waited, 2500u + 1000u);
    EXPECT_EQ(lastError, 0x1000000);
    std::string log = cqtest::readFile(logDir().file("cq.log"));
    size_t at = log.find("EM Processing Timeout in dogAbort() after ");
    ASSERT_NE(at, std::string::npos);
    // 42 is the length of the text searched for above, so the number parsed is the one that
    // follows "after ". A changed message needs a changed offset.
    int reported = std::stoi(log.substr(at + 42));
    EXPECT_LT(reported, 3000) << "paused time is not counted (it would give at least 3500)";
}

TEST_F(Dog, WaitProcessingDoneOnlyWhenSyncStartAsks) {
    // SyncStart 0 never waits, 1 waits only without HoldMode, and 2 waits in both cases. The
    // all-done callback is the sign that the wait took place; it gets the number as passed, not
    // one less as in dogAbort.
    const struct {
        int sync, hold;
        bool waits;
    } cases[] = {{0, 0, false}, {0, 1, false}, {1, 0, true}, {1, 1, false}, {2, 0, true}, {2, 1, true}};
    for (const auto& c : cases) {
        RSet.SyncStart = c.sync;
        RSet.HoldMode = c.hold;
        // Without this, only the first waiting row could send all-done.
        engineFlags().allDoneSent = 0;
        allDoneCalls = 0;
        waitProcessingDone(20);
        EXPECT_EQ(allDoneCalls, c.waits ? 1 : 0) << c.sync << "/" << c.hold;
        if (c.waits) {
            EXPECT_EQ(lastAllDone, 20);
        }
    }
}

// Two processing threads complete documents while a third empties the list now and then.
TEST_F(Dog, ConcurrentCompletionAndRelease) {
    constexpr int kDocs = 2000;
    std::atomic<int> completed{0};
    std::atomic<bool> done{false};
    std::thread scanner([&] {
        for (uint32_t d = 1; d <= kDocs; ++d) {
            // dogQueue returns null while all thirty records are in use, so the scanner thread
            // goes round until a side or the releaser frees one.
            while (!dogQueue(d, 5))
                std::this_thread::yield();
        }
    });
    auto side = [&](int id) {
        for (uint32_t d = 1; d <= kDocs; ++d) {
            // The search is bounded because the releaser may have dropped the document before this
            // side looked; an endless wait for it would never return.
            for (int spin = 0; spin < 1000 && !dogFind(d); ++spin)
                std::this_thread::yield();
            // The mutex covers clearing and releasing together, so the releaser cannot empty the
            // list between a finishing result and the release that belongs to it, if it takes the
            // same lock.
            std::lock_guard lock(docMutex());
            int r = dogClearSides(d, sideBits(id));
            // Results from 0 to 255 are positions of finished documents; 256 is still pending and
            // -2 no longer listed. Only the side that gets a position and a successful release
            // counts the document.
            if (r >= 0 && r < 256 && dogRelease(d)) ++completed;
        }
    };
    std::thread front(side, 4), back(side, 2);
    // Also frees documents that a side gave up looking for. Those would stay pending and could in
    // time fill the pool and stop the scanner thread.
    std::thread releaser([&] {
        while (!done) {
            plat::sleepMs(20);
            dogReleaseAll();
        }
    });
    scanner.join();
    front.join();
    back.join();
    done = true;
    releaser.join();
    dogReleaseAll();
    EXPECT_EQ(dogCount(), 0);
    // An upper bound only, since documents dropped by the releaser are never counted.
    EXPECT_LE(completed, kDocs);
    for (uint32_t d = 1; d <= 30; ++d)
        ASSERT_NE(dogQueue(d, 1), nullptr) << "every record is back in the pool";
}

} // namespace
