// The loader's steps against the simulated scanner: the identification text, the wait for the device to
// be ready, and the restarts into the loader and back, whose waits for the device to leave the bus and
// return run on the test's time scale.
#include "callbacks.h"
#include "commandProtocol.h"
#include "firmwareFixture.h"
#include "usbDriverAccess.h"

#include "cqcallbacks.h"
#include "cqfirmware.h"
#include "cqstatus.h"

#include <atomic>
#include <gtest/gtest.h>
#include <regex>

namespace {

// Holds the last reported code only. SetUp puts it back to 0, so a test that still reads 0 here
// saw no failure code reported last.
std::atomic<int> lastError{0};
void recordError(int code) {
    lastError = code;
}

class LoaderSteps : public cqtest::FirmwareFixture {
  protected:
    // The base set-up runs first, and the code is cleared before the callback is registered, so
    // nothing reported earlier counts in the test.
    void SetUp() override {
        FirmwareFixture::SetUp();
        lastError = 0;
        cqOnError(recordError);
        usbTraceMask = 2; // the open tests are counted from their trace lines
    }
    void TearDown() override {
        cqOnError(nullptr);
        FirmwareFixture::TearDown();
    }
    // The keys must be whole "Name=value" lines. A failed ASSERT leaves only this helper, so the
    // calling test would run on with the timing it had.
    void timing(const std::string& keys) {
        std::string error;
        ASSERT_TRUE(sim().loadStackText("[Timing]\n" + keys, &error)) << error;
    }
    std::vector<cqsim::LogRecord> loaderCommands() { return sim().log(0, cqsim::LogFilter::opcode(32)); }
    // Clock ms from the last loader command to the next open of the command pipe.
    int64_t quietAfterLastCommand() {
        // At least one loader command must have been logged, since back() on an empty list is
        // undefined.
        uint64_t asked = loaderCommands().back().ms;
        // The first open strictly later than the command counts; one in the same millisecond is
        // passed over. With none the result is -1, which fails the lower bounds the tests set.
        for (const auto& r : sim().log(0, cqsim::LogFilter::of(cqsim::RecordKind::Open)))
            if (r.endpoint == 0 && r.ms > asked) return int64_t(r.ms - asked);
        return -1;
    }
    // The wait the trace reports after the loader entry.
    int exitAfterMs() {
        // The match refers into the log string, so the log needs a named variable that lives until
        // the digits are converted.
        std::smatch m;
        std::string log = traceLog();
        static const std::regex exit("progProgCmdUSB\\(\\) Exit After \\[(\\d+)ms\\]");
        return std::regex_search(log, m, exit) ? std::stoi(m[1]) : -1;
    }
    // Counts trace lines of open tests that found no device, which needs the trace mask from
    // SetUp.
    int failedTests() { return traceCount("USB_TestDevice 0"); }
};

TEST_F(LoaderSteps, IdentificationTextGoesCutAndPadded) {
    // The text field is 20 bytes: the first text is cut after "_EX", the 7 letters of the second
    // are followed by 13 zeros, and an empty text sends 20 zeros.
    struct Case {
        const char* text;
        const char* fields;
    };
    const Case cases[] = {
        {"USB_K10_B2_C3_M12_EXTRA", "id=\"USB_K10_B2_C3_M12_EX\" zeros=0"},
        {"USB_K10", "id=\"USB_K10\" zeros=13"},
        {"", "id=\"\" zeros=20"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SendIDCode(c.text), 1) << c.text;
    auto records = loaderCommands();
    ASSERT_EQ(records.size(), std::size(cases));
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].fields, cases[i].fields);
        // The length is 24 in every row: the 20 bytes of text field and 4 more, however long the
        // text was.
        EXPECT_EQ(records[i].length, 24);
    }
}

TEST_F(LoaderSteps, IdentificationRefused) {
    sim().inject("op=32 par=96 : refuse");
    EXPECT_EQ(SendIDCode("USB_K10"), -9);
    EXPECT_EQ(traceCount("E\t\tUSBSendIDCode -5 2"), 1);
    EXPECT_EQ(traceCount("E\tSendIDCode() Error [8192]"), 1);
    // The null text gives the same -9 as the refusal, so the result cannot tell them apart; the
    // command count, still 1 from the refused call, can.
    EXPECT_EQ(SendIDCode(nullptr), -9);
    EXPECT_EQ(loaderCommands().size(), 1u) << "no text, nothing sent";
}

TEST_F(LoaderSteps, WaitReadyTestsTheStatusUntilTimeIsUp) {
    sim().setStatusOverride(NOT_READY | DOC_IN_FEEDER, 0);
    EXPECT_EQ(progWaitReady(100), -1);
    std::vector<uint64_t> at;
    for (const auto& r : sim().log(0, cqsim::LogFilter::opcode(2)))
        at.push_back(r.ms);
    ASSERT_EQ(at.size(), 2u) << "at 20 and 60 ms";
    // The reads are due 40 ms apart, and the bound of 35 leaves 5 ms for jitter. Only the lower
    // side is checked, so a slow machine does not fail the test.
    EXPECT_GE(at[1] - at[0], 35u);
    sim().setStatusOverride(DOC_IN_FEEDER, 0);
    EXPECT_EQ(progWaitReady(100), 1);
    // The counter runs over both waits: two busy reads in the first, and a single read that ended
    // the second.
    EXPECT_EQ(sim().counters().commands[2], 3u);
}

TEST_F(LoaderSteps, WaitReadyCountsAFailedStatusAsBusy) {
    sim().leaveBus(-1);
    // The device must be off the bus before the wait begins, or the first status read could still
    // succeed.
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::offBus(), 20000));
    EXPECT_EQ(progWaitReady(100), -1);
    EXPECT_EQ(lastError, 8192 + 7) << "the status read reports its failure";
}

TEST_F(LoaderSteps, EntersTheLoaderAfterTheDeviceCameBack) {
    EXPECT_EQ(progProgCmdSCSI(), 1) << traceLog();
    EXPECT_TRUE(sim().snapshot().loaderMode);
    EXPECT_GE(quietAfterLastCommand(), 5000) << "no open test before the shutdown wait ended";
    // Each failed open test adds 300 ms to the reported wait, so 0 means that the first test after
    // the shutdown wait passed.
    EXPECT_EQ(exitAfterMs(), 0) << "back within the shutdown wait";
    EXPECT_EQ(traceCount("Start waiting shutdown ..."), 1);
    EXPECT_EQ(traceCount("End waiting shutdown."), 1);
    EXPECT_EQ(lastError, 0);
}

TEST_F(LoaderSteps, WaitsForALateDevice) {
    // An absence of 6500 ms outlasts the shutdown wait of 5000 by about 1500. The number of failed
    // tests is left open, but the reported wait must fit it: five failures must read as 1500 ms.
    timing("LoaderAwayMs=6500\n");
    EXPECT_EQ(progProgCmdSCSI(), 1) << traceLog();
    EXPECT_GE(failedTests(), 1);
    EXPECT_EQ(exitAfterMs(), 300 * failedTests());
    EXPECT_EQ(lastError, 0);
}

// Handles kept open between exchanges (the serial set-up keeps them so) died with the device's leaving;
// an open test on them would find the device back at once.
TEST_F(LoaderSteps, KeptHandlesDoNotPassForTheDevice) {
    transferErrorFlag = 0;
    USB_SetReopen(0);
    // This test has to pass before the loader entry: with reopening switched off it leaves open
    // handles behind, which the entry then has to deal with.
    ASSERT_EQ(USB_TestDevice(), 1);
    timing("LoaderAwayMs=6500\n");
    EXPECT_EQ(progProgCmdSCSI(), 1) << traceLog();
    EXPECT_GE(failedTests(), 1) << "the first test after the wait found the device away";
    EXPECT_EQ(exitAfterMs(), 300 * failedTests());
    EXPECT_EQ(lastError, 0) << "no exchange went to the departed device";
    EXPECT_EQ(traceCount("E\t\tDriverWrite"), 0);
}

TEST_F(LoaderSteps, LoaderThatNeverComesBack) {
    timing("LoaderAwayMs=-1\n");
    EXPECT_EQ(progProgCmdSCSI(), -1);
    // The entry gives up after eight failed tests. No exit line with a time is written then, which
    // the helper turns into -1.
    EXPECT_EQ(failedTests(), 8);
    EXPECT_EQ(exitAfterMs(), -1);
    EXPECT_EQ(traceCount("E\t\tprogProgCmdUSB -1"), 1);
}

TEST_F(LoaderSteps, LoaderThatStaysBusy) {
    // The result is the same -1 as for a device that stays away. The exit time of 0 shows the
    // difference: the device came back at once and then never became ready.
    sim().inject("op=32 par=32 : notready=60000");
    EXPECT_EQ(progProgCmdSCSI(), -1);
    EXPECT_EQ(exitAfterMs(), 0);
    EXPECT_EQ(traceCount("E\t\tprogProgCmdUSB -1"), 1);
}

TEST_F(LoaderSteps, RefusedEntry) {
    sim().inject("op=32 par=32 : refuse");
    EXPECT_EQ(progProgCmdSCSI(), -1);
    EXPECT_EQ(traceCount("progProgCmdUSB mstat = -1"), 1);
    // A refusal ends the entry before the shutdown wait, so the device stays in its application
    // and is not waited for.
    EXPECT_EQ(traceCount("Start waiting shutdown ..."), 0);
    EXPECT_FALSE(sim().snapshot().loaderMode);
}

TEST_F(LoaderSteps, RunsTheApplication) {
    startInLoader();
    EXPECT_EQ(progRunApplSCSI(), 1) << traceLog();
    EXPECT_FALSE(sim().snapshot().loaderMode);
    // The simulator stamps the command when its thread takes it, a little after the host sent it.
    const int slackMs = 100;
    // The waits add up to 8300 ms, so with the slack no open may come sooner than 8200 ms after
    // the stamped command.
    EXPECT_GE(quietAfterLastCommand(), 1000 + 2000 + 5000 + 300 - slackMs);
    EXPECT_EQ(traceCount("progRunApplUSB 1"), 1);
}

TEST_F(LoaderSteps, ApplicationThatNeverComesBack) {
    startInLoader();
    timing("RunAwayMs=-1\n");
    EXPECT_EQ(progRunApplSCSI(), 0);
    // The way back to the application allows 20 failed tests, against 8 on the way into the
    // loader, and running out gives 0, while a refused run gives -1.
    EXPECT_EQ(failedTests(), 20);
    EXPECT_EQ(traceCount("E\t\tprogRunApplUSB 0"), 1);
}

TEST_F(LoaderSteps, RunRefused) {
    startInLoader();
    sim().inject("op=32 par=80 : refuse");
    EXPECT_EQ(progRunApplSCSI(), -1);
    EXPECT_EQ(traceCount("E\t\tprogRunApplUSB -1 2"), 1);
    EXPECT_TRUE(sim().snapshot().loaderMode);
}

TEST_F(LoaderSteps, WholeDownload) {
    std::string boot = imageFile(24 * 1024, 16);
    // An ASSERT, because the steps below make sense only in the loader. The order check then
    // covers the whole session, with the identification before the erase and the run after the
    // write.
    ASSERT_EQ(progProgCmdSCSI(), 1);
    EXPECT_EQ(SendIDCode("USB_K10_B2_C3"), 1);
    EXPECT_EQ(progBOOTC2(boot.c_str(), 16), 1);
    EXPECT_EQ(progRunApplSCSI(), 1);
    EXPECT_TRUE(sim().orderOf({"32 enter", "bus return as loader", "32 id=\"USB_K10_B2_C3\"", "32 erase",
                               "32 write", "32 run", "bus return as application"}));
    EXPECT_FALSE(sim().snapshot().loaderMode);
    EXPECT_EQ(lastError, 0);
}

} // namespace
