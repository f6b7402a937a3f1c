// The status details: the diagnostic and set-up records as the scanner sends them, what the hardware
// status settles (the forced image reading and the code-line merge mode), and the wait for the end of a
// calibration run with the busy rule.
#include "callbacks.h"
#include "commandProtocol.h"
#include "deviceInfo.h"
#include "linkFixture.h"
#include "linkState.h"

#include "cqstatus.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

std::atomic<int> lastError{0};

class StatusDetails : public cqtest::LinkFixture {
  protected:
    uint64_t statusReads() { return sim().counters().commands[2]; }
};

// Every number of the two records arrives big-endian: values above 255 show a swap.
TEST_F(StatusDetails, DiagnosticAndSetupRecordsInHostOrder) {
    uint8_t none[4] = {};
    for (int i = 0; i < 300; ++i) ASSERT_EQ(USB_In(kOpReset, 0, none, 0), 1);
    ASSERT_TRUE(sim().setDevice("PocketLimit0", "1234"));
    ASSERT_TRUE(sim().setDevice("PocketLimit1", "4321"));
    DiagStatus diag{};
    ASSERT_EQ(cqGetStatusDiag(&diag), 1);
    EXPECT_EQ(diag.Value0, 1);
    EXPECT_EQ(diag.Value2, 0);
    EXPECT_EQ(diag.Value8, 300u) << "the resets the scanner counted";
    for (int i = 0; i < 8; ++i) EXPECT_EQ(uint32_t(diag.Counters[i]), 0u) << "no document fed";
    SetupStatus setup{};
    ASSERT_EQ(cqGetStatusSetup(&setup), 1);
    EXPECT_EQ(setup.Values[0], 1234);
    EXPECT_EQ(setup.Values[1], 4321);
    EXPECT_EQ(setup.Values[6], 0) << "pocket 0 counter";
}

// What the hardware status leaves of the scanner's own code-line reading and which merge mode follows.
TEST_F(StatusDetails, TheHardwareStatusSettlesOcrReadingAndTheMergeMode) {
    const struct {
        const char* capabilities;
        int forceImage, mode;
        bool deviceOcr; // capability 0x200 kept
        int mergeMode;
    } cases[] = {
        {"0x1200", 0, -1, true, 2},   // the scanner reads OCR itself: its line and the PC's are merged
        {"0x1200", 1, -1, false, 1},  // forced to the PC's reading of the image
        {"0x1000", 0, -1, false, 1},
        {"0x41200", 0, 3, true, 1},   // the OCR camera always merges in mode 1
        {"0x1200", 0, 3, true, 3},    // a configured mode stands
        {"0x1200", 1, 0, false, 0},   // 0: the PC does not read optically
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capabilities);
        ASSERT_TRUE(sim().setDevice("Capabilities", c.capabilities));
        linkState().forceImage = c.forceImage;
        linkState().mergeMode = c.mode;
        HardwareStatus hw{};
        ASSERT_EQ(cqGetStatusHardware(&hw), 1);
        EXPECT_EQ((deviceInfo().capabilities.load() & 0x200) != 0, c.deviceOcr);
        EXPECT_EQ(linkState().mergeMode.load(), c.mergeMode);
    }
    linkState().forceImage = 0;
    linkState().mergeMode = -1;
}

TEST_F(StatusDetails, WaitForTheEndOfACalibrationRun) {
    cqOnError([](int code) { lastError = code; });
    // No time: the first pause only.
    uint64_t before = statusReads();
    EXPECT_EQ(cqWaitForCalibrateDone(0), 0);
    EXPECT_EQ(statusReads(), before);
    // A clear track at the first look.
    before = statusReads();
    EXPECT_EQ(cqWaitForCalibrateDone(10), 1);
    EXPECT_EQ(statusReads(), before + 1);
    // Two seconds of a busy track: looks from 950 ms in steps of 200 until 1960 ms, six in all.
    sim().setStatusOverride(DOC_IN_TRACK, 0);
    before = statusReads();
    EXPECT_EQ(cqWaitForCalibrateDone(2), 0);
    EXPECT_EQ(statusReads(), before + 6);
    // The track clears during the wait.
    before = statusReads();
    std::thread clearer([&] {
        sim().waitFor(cqsim::Condition::commandSeen(2, int(before) + 2), 30000);
        sim().clearStatusOverride();
    });
    EXPECT_EQ(cqWaitForCalibrateDone(60), 1);
    clearer.join();
    EXPECT_GE(statusReads(), before + 3);
    // A status that does not come back.
    sim().inject("op=2 : drop");
    lastError = 0;
    EXPECT_EQ(cqWaitForCalibrateDone(10), -9);
    EXPECT_EQ(lastError, 8192);
    cqOnError(nullptr);
}

// While an image is transferred the wait answers at once and sends nothing.
TEST_F(StatusDetails, TheWaitKeepsOutOfATransfer) {
    linkState().transferRunning = 1;
    const uint64_t before = sim().counters().endpoints[0].messagesIn;
    EXPECT_EQ(cqWaitForCalibrateDone(10), -11);
    EXPECT_EQ(sim().counters().endpoints[0].messagesIn, before);
    linkState().transferRunning = 0;
}

} // namespace
