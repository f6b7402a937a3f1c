#include "callbacks.h"
#include "dog.h"
#include "engineFlags.h"
#include "linkState.h"
#include "processingThread.h"
#include "runRecords.h"
#include "settingsFile.h"
#include "sideRecord.h"
#include "tempDir.h"
#include "traceLog.h"

#include "cqrun.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

std::atomic<int> doneCalls{0}, allDoneCalls{0}, inFlightSeen{-1};

class Completion : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TMPDIR", dir.path().c_str(), 1);
        logResetForTest();
        RSet = RSetRecord{};
        RSet.OverlappedCallbacks = 0; // the callback mutex is taken inside the document mutex
        ASSERT_EQ(dogListCreate(), 1);
        pool = queueCreate(0, 0);
        front = sideRecordCreate(kSideFront, "fr%04d", 2, pool);
        back = sideRecordCreate(kSideBack, "ba%04d", 2, pool);
        EngineFlags& f = engineFlags();
        f.runFlag = 1;
        f.allDoneSent = 0;
        linkState().lastStarted = 1;
        doneCalls = allDoneCalls = 0;
        inFlightSeen = -1;
        cqOnAllDone([](int) { ++allDoneCalls; });
    }
    void TearDown() override {
        cqOnDocumentDone(nullptr);
        cqOnAllDone(nullptr);
        sideRecordDestroy(front);
        sideRecordDestroy(back);
        queueDestroy(pool);
        dogListDestroy();
        logResetForTest();
        unsetenv("TMPDIR");
    }
    cqtest::TempDir dir;
    Queue* pool = nullptr;
    SideRecord* front = nullptr;
    SideRecord* back = nullptr;
};

// The application stops the run from inside its document-done callback and asks the library about
// documents in flight: nothing waits for a lock the completing thread holds.
TEST_F(Completion, TheDocumentDoneCallbackMayStopTheRun) {
    cqOnDocumentDone([](DocumentRecord* d) {
        ++doneCalls;
        cqStop();
        inFlightSeen = dogCount();
        return 1;
    });
    dogQueue(1, 5);
    front->mainDescriptor.DocNumber = back->mainDescriptor.DocNumber = 1;
    std::thread frontThread([&] { completeDocument(front); });
    frontThread.join();
    EXPECT_EQ(doneCalls, 0) << "the back side is still pending";
    std::thread backThread([&] { completeDocument(back); });
    backThread.join();
    EXPECT_EQ(doneCalls, 1);
    EXPECT_EQ(inFlightSeen, 0);
    EXPECT_EQ(engineFlags().runFlag, 0);
    EXPECT_EQ(allDoneCalls, 1) << "the run ended with nothing in flight";
    EXPECT_EQ(runRecords().lastFinished, 1u);
}

TEST_F(Completion, AReleasedDocumentEndsWithoutCallbacks) {
    cqOnDocumentDone([](DocumentRecord*) {
        ++doneCalls;
        return 1;
    });
    dogQueue(2, 1);
    dogReleaseAll();
    front->mainDescriptor.DocNumber = 2;
    completeDocument(front);
    EXPECT_EQ(doneCalls, 0);
}

} // namespace
