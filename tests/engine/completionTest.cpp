/*
 * Runs document completion on hand-made side records, without a scanner or the library's own
 * threads. Each completeDocument call reports one side of the document named in its descriptor,
 * and the call that finishes the last pending side delivers the document-done callback and then,
 * with the run stopped and nothing in flight, the all-done one. The size control is tested apart
 * from this, by handing CTL_DocumentDone filled descriptors and reading the outcome from the error
 * callback, the run flag and the trace log. Flags, settings and callbacks are global to the
 * process, so each test sets what it needs and takes its callbacks out again.
 */
#include "callbacks.h"
#include "deviceInfo.h"
#include "dog.h"
#include "libraryState.h"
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
#include <string>
#include <thread>

namespace {

// The callbacks run on the test's side threads, hence atomics. inFlightSeen starts at -1 so that a
// count of 0 read inside the callback differs from a callback that never ran.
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
    // The callbacks go first, so nothing reports into a finished test, and the side records go
    // before the pool they were created with.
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
    // The callback runs on the thread that completes the last side. If cqStop or dogCount waited
    // for a lock which that thread cannot take again, the test would hang at backThread.join()
    // instead of failing an expectation.
    cqOnDocumentDone([](DocumentRecord* d) {
        ++doneCalls;
        cqStop();
        inFlightSeen = dogCount();
        return 1;
    });
    // Mask 5 is bits 1 and 4, one for each side, so the document stays pending until both sides
    // have completed.
    dogQueue(1, 5);
    front->mainDescriptor.DocNumber = back->mainDescriptor.DocNumber = 1;
    // Joining the front thread before the back one starts fixes the order: the front is always the
    // side that leaves the document pending.
    std::thread frontThread([&] { completeDocument(front); });
    frontThread.join();
    EXPECT_EQ(doneCalls, 0) << "the back side is still pending";
    std::thread backThread([&] { completeDocument(back); });
    backThread.join();
    EXPECT_EQ(doneCalls, 1);
    // The document has already left the list when its callback is called, so the application does
    // not count it as in flight.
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
    // The document is queued and the list emptied before the side completes, so completeDocument
    // finds no entry for document 2 and must drop it quietly.
    dogQueue(2, 1);
    dogReleaseAll();
    front->mainDescriptor.DocNumber = 2;
    completeDocument(front);
    EXPECT_EQ(doneCalls, 0);
}

// The document-size control: front and back against each other (width, height) and each side against
// the length the scanner measured, each with its threshold in millimetres.
TEST(DocumentSizeControl, EachCheckFailsAtItsThreshold) {
    cqtest::TempDir dir;
    setenv("TMPDIR", dir.path().c_str(), 1);
    logResetForTest();
    cqLogFile(dir.file("cq.log").c_str(), 1 << 20);
    // The callback lambda captures nothing, so it can only reach variables with static storage.
    static std::atomic<int> errors{0}, lastError{0};
    cqOnError([](int code) {
        ++errors;
        lastError = code;
    });
    struct Side {
        int width, height; // pixels at 200 dpi; a width of 0: no image
    };
    // Pixels become millimetres as pixels * 25.4 / 200. Widths of 1600 and 1520 are 203 and 193
    // mm, 10 apart and under the limit of 15; 1600 and 1480 differ by 15 and fail, so reaching the
    // limit is enough.
    const struct {
        const char* what;
        int x, y, w; // the checks switched on
        Side front, back;
        int lines; // the document's length in scan lines at 200 dpi
        bool fails;
        const char* line; // what the log shows of the failure
    } cases[] = {
        {"widths 203 and 193 mm", 1, 0, 0, {1600, 640}, {1520, 640}, 1600, false, nullptr},
        {"widths 203 and 188 mm", 1, 0, 0, {1600, 640}, {1480, 640}, 1600, true, "CTL_DocumentDone X (7) diff 15"},
        {"heights 81 and 64 mm", 0, 1, 0, {1600, 640}, {1600, 500}, 1600, false, nullptr},
        {"heights 81 and 61 mm", 0, 1, 0, {1600, 640}, {1600, 480}, 1600, true, "CTL_DocumentDone Y (7) diff 20"},
        {"widths off", 0, 0, 0, {1600, 640}, {100, 100}, 1600, false, nullptr},
        {"lengths match", 0, 0, 1, {1600, 640}, {1600, 640}, 1600, false, nullptr},
        {"front 38 mm short", 0, 0, 1, {1300, 640}, {1600, 640}, 1600, true,
         "CTL_DocumentDone doclen valf to check: 165 mm (7)"},
        {"back 38 mm short", 0, 0, 1, {1600, 640}, {1300, 640}, 1600, true, "CTL_DocumentDone (7) doclen valf to check: 165 mm"},
        {"one side: no comparison", 1, 1, 0, {1600, 640}, {0, 0}, 1600, false, nullptr},
        {"one side, its length", 1, 1, 1, {0, 0}, {1300, 640}, 1600, true, "CTL_DocumentDone doclen index: 1"},
    };
    LibraryState& st = libraryState();
    RSet = RSetRecord{};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the switches vary from row to row. With the length limit of 35 mm, a side of 1300
        // pixels (165 mm) against 1600 lines (203 mm) is 38 mm short and fails.
        st.isCtlX = c.x, st.isCtlY = c.y, st.isCtlW = c.w;
        st.thCtlXMM = 15, st.thCtlYMM = 20, st.thCtlWMM = 35;
        ImageDescriptor front{}, back{};
        DocumentRecord record{};
        for (auto [d, side] : {std::pair{&front, c.front}, std::pair{&back, c.back}}) {
            d->DocNumber = 7;
            d->Width = uint16_t(side.width);
            d->Height = uint16_t(side.height);
            d->ResolutionX = d->ResolutionY = 200;
        }
        // A missing image is a null pointer in the record, not a descriptor of width 0. With one
        // pointer null there is no pair to compare, but the remaining side can still be held
        // against the length.
        record.Main[0] = c.front.width ? &front : nullptr;
        record.Main[1] = c.back.width ? &back : nullptr;
        // A failing row clears the run flag, so it is raised again for each row.
        engineFlags().runFlag = 1;
        errors = 0;
        EXPECT_EQ(CTL_DocumentDone(record, c.lines, 200), c.fails ? 1 : 0);
        EXPECT_EQ(errors, c.fails ? 1 : 0);
        if (c.fails) {
            EXPECT_EQ(lastError, 2048);
            EXPECT_EQ(engineFlags().runFlag, 0) << "the run stops";
            // The log is not emptied between rows, so the search also covers lines written by
            // earlier ones.
            EXPECT_NE(cqtest::readFile(dir.file("cq.log")).find(c.line), std::string::npos) << c.line;
        } else {
            EXPECT_EQ(engineFlags().runFlag, 1);
        }
    }
    // The switches live in the global library state and would otherwise stay on for later tests.
    st.isCtlX = st.isCtlY = st.isCtlW = 0;
    engineFlags().runFlag = 0;
    cqOnError(nullptr);
    logResetForTest();
    unsetenv("TMPDIR");
}

} // namespace
