#include "frontExports.h"
#include "frontFixture.h"

#include "plat/settings.h"

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <thread>

namespace {

using cqtest::contains;
using cqtest::indexOf;
using Texts = std::vector<std::string>;

const char* const kBrivan = "FAKE BRIVAN SIM\n\rBRIVAN Revision HW: 01.00 - SW: 02.05";
const char* const kKesmar = "FAKE KESMAR SIM\n\rKM320 Revision HW: 01.00 - SW: 02.05";

class Init : public cqtest::FrontTest {
  protected:
    // The names of the calls, without their arguments.
    static Texts names(const Texts& calls) {
        Texts out;
        for (const std::string& c : calls)
            out.push_back(c.substr(0, c.find(' ')));
        return out;
    }
    static bool mapped(const char* file) {
        void* h = ::dlopen(cqtest::libraryPath(file).c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h) ::dlclose(h);
        return h != nullptr;
    }
};

TEST_F(Init, TheFirstCallInitialisesOnceAndAsksForTheStatus) {
    cqLogFile("/logs/dev.log", 100);
    EXPECT_EQ(cqInit(7), 1);
    Texts calls = deviceCalls();
    EXPECT_EQ(names(calls),
              (Texts{"cqInit", "cqLogFile", "cqInquiry", "cqOnDocumentDone", "cqOnFeederEmpty", "cqOnError",
                     "cqOnAllDone", "cqOnDocStarted", "cqOnCodeLine", "cqGetStatus"}));
    EXPECT_EQ(calls[0], "cqInit -1");
    auto lines = logTexts();
    int at = indexOf(lines, "CC cqInit");
    ASSERT_GE(at, 0);
    EXPECT_EQ(lines[at + 1], "PC targ 7");
    EXPECT_EQ(lines.back(), "EC cqInit 1");
}

TEST_F(Init, LaterCallsOnlyAskForTheStatus) {
    bindWithInquiry(kBrivan);
    const struct {
        const char* answer;
        int result;
    } cases[] = {
        {"cqGetStatus=0", 1}, {"cqGetStatus=17", 1}, {"cqGetStatus=-9", -9}, {"cqGetStatus=-11", -11}};
    for (const auto& c : cases) {
        clearRecords();
        setAnswers(c.answer);
        EXPECT_EQ(cqInit(3), c.result) << c.answer;
        EXPECT_EQ(names(deviceCalls()), Texts{"cqGetStatus"}) << c.answer;
    }
}

// A failed initialisation is reported, and the next call tries it again.
TEST_F(Init, AFailedInitialisationIsReportedAndRetried) {
    setAnswers("cqInit=-1");
    EXPECT_EQ(cqInit(5), -1);
    Texts calls = deviceCalls();
    EXPECT_EQ(indexOf(calls, "cqInit -1"), 0);
    EXPECT_GE(indexOf(calls, "cqInit 5"), 1);
    clearRecords();
    EXPECT_EQ(cqInit(5), -1);
    EXPECT_EQ(names(deviceCalls()).front(), "cqInit");
    clearRecords();
    setAnswers("");
    EXPECT_EQ(cqInit(5), 1);
    EXPECT_EQ(deviceCalls().front(), "cqInit 5");
    clearRecords();
    EXPECT_EQ(cqInit(5), 1);
    EXPECT_EQ(names(deviceCalls()), Texts{"cqGetStatus"});
    // State 1 after a failed first initialisation: 2 reads as the front green image.
    cqsImageSetup(2, 200, 5, 0);
    EXPECT_EQ(deviceCalls().back(), "cqsImageSetup 528 200 5 0");
}

// The other family's model: the standard library is freed (its thread ended first) and the other one
// is bound, initialised with the caller's target and given the callbacks.
TEST_F(Init, TheOtherFamilysLibraryReplacesTheStandardOne) {
    setInquiry(kKesmar);
    EXPECT_EQ(cqInit(9), 1);
    EXPECT_FALSE(mapped("libcqtestdev.so"));
    Texts calls = deviceCalls();
    EXPECT_EQ(names(calls), (Texts{"cqInit", "cqInquiry", "unloaded"}));
    EXPECT_EQ(names(otherCalls()), (Texts{"cqInit", "cqInquiry", "cqOnDocumentDone", "cqOnFeederEmpty",
                                          "cqOnError", "cqOnAllDone", "cqOnDocStarted", "cqOnCodeLine"}));
    EXPECT_EQ(otherCalls().front(), "cqInit 9");
    clearRecords();
    EXPECT_EQ(cqInit(9), 1);
    EXPECT_EQ(names(otherCalls()), Texts{"cqGetStatus"});
}

TEST_F(Init, AMissingOtherLibraryLeavesNothingBound) {
    plat::setSetting("CQ_OTHER_DEVICE_LIBRARY", "cqnosuchother");
    setInquiry(kKesmar);
    EXPECT_EQ(cqInit(0), 0);
    EXPECT_FALSE(mapped("libcqtestdev.so"));
    clearRecords();
    EXPECT_EQ(cqStop(), 0);
    EXPECT_TRUE(deviceCalls().empty());
    plat::setSetting("CQ_OTHER_DEVICE_LIBRARY", "cqaltstd");
    EXPECT_EQ(cqInit(0), 1);
    EXPECT_TRUE(contains(logTexts(), "Enum Device INIT"));
}

std::atomic<bool> holdAStopDuringTheInquiry{false};
std::thread stopper;

} // namespace

// Called by the test device library's cqInquiry: starts a cqStop through the front library and returns
// once it runs inside the device library.
CQ_EXTERN_C CQ_EXPORT void cqtestOnInquiry() {
    if (!holdAStopDuringTheInquiry.exchange(false)) return;
    const char* log = std::getenv("CQTEST_CALLLOG");
    stopper = std::thread([] { cqStop(); });
    for (int i = 0; i < 10000 && !contains(cqtest::readLines(log), "cqStop"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

namespace {

// A call that is still running inside the standard library when the other family's model is seen:
// the library is freed only after it returned.
TEST_F(Init, TheStandardLibraryIsFreedOnlyAfterItsCallsReturned) {
    setenv("CQTEST_STOP_MS", "100", 1);
    setInquiry(kKesmar);
    holdAStopDuringTheInquiry = true;
    EXPECT_EQ(cqInit(0), 1);
    ASSERT_TRUE(stopper.joinable());
    stopper.join();
    Texts calls = names(deviceCalls());
    int done = indexOf(deviceCalls(), "cqStop done");
    ASSERT_GE(done, 0);
    EXPECT_LT(done, indexOf(calls, "unloaded"));
}

} // namespace
