// Code-line polling without a scanner: the library's threads are stood in for by test threads that call
// the polling handler as the scan and processing threads do.
#include "engineFixture.h"

#include "codeLinePolling.h"
#include "libraryState.h"
#include "runRecords.h"

#include "cqpoll.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

class Polling : public cqtest::EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        LibraryState& st = libraryState();
        saved[0] = st.getLineReady;
        saved[1] = st.getLineAck;
        saved[2] = st.docDone;
        st.getLineReady = eventCreate();
        st.getLineAck = eventCreate();
        st.docDone = eventCreate();
        runRecords().lastFinished = 0;
        ASSERT_EQ(cqTimeout(2000), 1);
    }
    void TearDown() override {
        LibraryState& st = libraryState();
        for (EngineEvent* e : {st.getLineReady, st.getLineAck, st.docDone}) handleClose(e);
        st.getLineReady = saved[0];
        st.getLineAck = saved[1];
        st.docDone = saved[2];
        runRecords().lastFinished = 0;
        EngineFixture::TearDown();
    }
    static std::pair<int, std::string> fetch() {
        char text[CQ_GETLINE_TEXT_SIZE];
        const int code = cqGetLine(text);
        return {code, text};
    }
    EngineEvent* saved[3] = {};
};

TEST_F(Polling, EachEventComesWithItsText) {
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {1, "... No more Checks"},
        {1024, "*** Paper Jam  ****"},
        {4, "Warning - Pocket 0 almost full"},
        {8, "Warning - Pocket 1 almost full"},
    };
    for (const Case& c : cases) {
        std::thread reporter([&] { getLineErrorHandler()(c.code); });
        const auto [code, text] = fetch();
        reporter.join(); // the fetch released the reporter
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(text, c.text) << c.code;
    }
}

TEST_F(Polling, ACodeLineIsTheCurrentLine) {
    runRecords().setCodeLine("<0123< 456:");
    std::thread reporter([] { getLineErrorHandler()(CQ_GETLINE_CODELINE); });
    const auto [code, text] = fetch();
    reporter.join();
    EXPECT_EQ(code, CQ_GETLINE_CODELINE);
    EXPECT_EQ(text, "<0123< 456:");
}

TEST_F(Polling, NothingWithinTheTimeoutAndTheTimeoutsBounds) {
    EXPECT_EQ(cqGetLine(nullptr), -18);
    EXPECT_EQ(cqTimeout(1999), -18);
    EXPECT_EQ(RSet.CodeLineTimeout, 2000) << "a refused time-out keeps the old one";
    const auto [code, text] = fetch();
    EXPECT_EQ(code, CQ_GETLINE_TIMEOUT);
    EXPECT_EQ(text, "... Timeout ...");
}

// Two threads report at once: each event is fetched in turn and none overwrites the other.
TEST_F(Polling, TwoReportersAreFetchedInTurn) {
    for (int round = 0; round < 50; ++round) {
        std::thread a([] { getLineErrorHandler()(1); });
        std::thread b([] { getLineErrorHandler()(1024); });
        std::vector<std::pair<int, std::string>> got = {fetch(), fetch()};
        a.join();
        b.join();
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got[0], std::make_pair(1, std::string("... No more Checks"))) << round;
        ASSERT_EQ(got[1], std::make_pair(1024, std::string("*** Paper Jam  ****"))) << round;
    }
}

// A fetch that timed out acknowledges nothing that comes later: the next two reports of one thread are
// both fetched, in order.
TEST_F(Polling, ATimedOutFetchDoesNotLetTheNextReportPassUnread) {
    ASSERT_EQ(fetch().first, CQ_GETLINE_TIMEOUT);
    std::thread reporter([] {
        getLineErrorHandler()(4);
        getLineErrorHandler()(8);
    });
    const auto first = fetch();
    const auto second = fetch();
    reporter.join();
    EXPECT_EQ(first, std::make_pair(4, std::string("Warning - Pocket 0 almost full")));
    EXPECT_EQ(second, std::make_pair(8, std::string("Warning - Pocket 1 almost full")));
}

TEST_F(Polling, WaitingForADocument) {
    EXPECT_EQ(cqWaitDocumentDone(-1, 0), -18);
    runRecords().lastFinished = 4;
    EXPECT_EQ(cqWaitDocumentDone(5, 0), 0);
    EXPECT_EQ(cqWaitDocumentDone(4, 0), 1);
    EXPECT_EQ(cqWaitDocumentDone(3, 0), 1);
    EXPECT_EQ(cqWaitDocumentDone(5, 50), 0) << "nothing finishes";
    // Already finished and its signal taken long ago: no wait for a signal that will not come.
    EXPECT_EQ(cqWaitDocumentDone(4, 60000), 1);
    EXPECT_EQ(cqWaitDocumentDone(2, 60000), 1);
    // Two documents finish with one signal between them: the later number is still seen.
    std::thread finisher([] {
        runRecords().lastFinished = 5;
        eventSet(docDoneEvent());
        runRecords().lastFinished = 6;
        eventSet(docDoneEvent());
    });
    EXPECT_EQ(cqWaitDocumentDone(6, -1), 1);
    finisher.join();
}

TEST_F(Polling, DocumentCounters) {
    RSet.DocCounter = 7;
    EXPECT_EQ(cqSetDocCount(-1), 0);
    EXPECT_EQ(cqDocCount(), 7);
    EXPECT_EQ(cqSetDocCount(12), 1);
    EXPECT_EQ(RSet.DocCounter, 12);
    EXPECT_EQ(RSet.ImageCounter, 12);
    RSet.ImageCounter = 3;
    EXPECT_EQ(cqDocCount(), 12) << "without the OCR camera the document counter";
    deviceInfo().capabilities |= 0x40000;
    EXPECT_EQ(cqDocCount(), 3) << "with the OCR camera the image counter";
}

} // namespace
