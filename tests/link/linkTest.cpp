/*
 * Exercises the device link from its single exchanges up to status, inquiry and serial calls. A
 * test typically sets the simulator's answer or injects a fault, makes the call, and then compares
 * the result with the simulator's counters and the trace log. The counters run on through a test,
 * so many checks compare against a value taken beforehand. Tests with a second process use the
 * unscaled clock. The last test starts the simulator as a program and has no fixture, so it makes
 * and removes its own settings.
 */
#include "allocator.h"
#include "callbacks.h"
#include "commandProtocol.h"
#include "deviceCommands.h"
#include "deviceInfo.h"
#include "linkFixture.h"
#include "processes.h"
#include "traceLog.h"
#include "linkState.h"
#include "serialPassThrough.h"
#include "usbDriverAccess.h"

#include "cqutil.h"

#include "cqstatus.h"
#include "plat/clock.h"
#include "plat/settings.h"
#include "plat/sync.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using cqtest::LinkFixture;

std::atomic<int> lastError{0};
void recordError(int code) { lastError = code; }

class Link : public LinkFixture {};

TEST_F(Link, OpensTheScannerAndReadsItsStatus) {
    EXPECT_EQ(USB_TestDevice(), 1);
    // The two words are set to different values, so that a mix-up of status and sub-status would
    // show.
    sim().setStatusOverride(DOC_IN_FEEDER | DOC_IN_TRACK, 0x0042);
    DeviceStatus s{};
    EXPECT_EQ(cqGetStatus(&s), DOC_IN_FEEDER | DOC_IN_TRACK);
    EXPECT_EQ(s.stat, DOC_IN_FEEDER | DOC_IN_TRACK);
    EXPECT_EQ(s.subst, 0x0042);
    EXPECT_EQ(cqGetStatusN(), DOC_IN_FEEDER | DOC_IN_TRACK);
    EXPECT_EQ(cqDocPresence(), 1);
    sim().setStatusOverride(0, 0);
    EXPECT_EQ(cqDocPresence(), 0);
    // A null pointer is accepted: the status still comes back as the result, which is 0 here
    // because of the override above.
    EXPECT_EQ(cqGetStatus(nullptr), 0);
}

TEST_F(Link, AcknowledgeRules) {
    uint8_t none[4] = {};
    EXPECT_EQ(USB_In(kOpReset, 0, none, 0), 1);
    // An acknowledge must carry the value 6 and the opcode that was sent. This case breaks the
    // value, the next one the opcode.
    sim().inject("op=9 : badack=5");
    EXPECT_EQ(USB_In(kOpReset, 0, none, 0), -4) << "value not 6";
    sim().inject("op=9 : wrongop=10");
    EXPECT_EQ(USB_In(kOpReset, 0, none, 0), -4) << "another opcode answered";
    sim().inject("op=65 : badack=0");
    EXPECT_EQ(USB_In(kOpSet, 0, none, 0), 1) << "the set command takes any value";
    // Shows that the second refusal was for the opcode alone, since the value in that acknowledge
    // was the right one.
    EXPECT_GE(traceCount("ack.OpCode 10 ack.Value 6"), 1);
    EXPECT_EQ(USB_In(kOpStatus, 0, none, -1), 0) << "no reply length in the table: nothing read";
}

TEST_F(Link, BulkReadsArriveInPieces) {
    // The sizes lie on both sides of a 65536-byte piece: 0 takes no piece, 65536 takes one, 65537
    // takes two and 200000 takes four.
    for (uint32_t size : {0u, 1u, 65536u, 65537u, 200000u}) {
        // One byte more than is asked for, filled with a marker that has to survive the read.
        std::vector<uint8_t> buffer(size + 1, 0xEE);
        ASSERT_EQ(kovaSetAddrE(0x2000000, 0), 1); // the pattern area: byte i is i mod 251
        uint64_t before = sim().counters().endpoints[2].messagesOut;
        EXPECT_EQ(USB_InReceive(buffer.data(), size), 1) << size;
        bool pattern = true;
        for (uint32_t i = 0; i < size; ++i) pattern &= buffer[i] == i % 251;
        EXPECT_TRUE(pattern) << size;
        uint64_t pieces = sim().counters().endpoints[2].messagesOut - before;
        EXPECT_EQ(pieces, (size + 65535) / 65536) << size;
        EXPECT_EQ(buffer[size], 0xEE) << "nothing past the count";
    }
}

TEST_F(Link, OcrBandInSeveralBlocks) {
    struct Case {
        uint32_t total;
        std::vector<int> blocks;
    };
    // Each total comes with the block numbers that the device must see. The longest band ends with
    // 255 instead of the next number, 3, while the shorter ones never use it.
    const Case cases[] = {
        {196608, {0, 1, 2, 255}},
        {130944, {0, 1}},
        {1000, {0}},
    };
    for (const Case& c : cases) {
        sim().armBand(c.total);
        // Remembers the last record so far, so that the commands of earlier cases are not counted
        // again.
        uint64_t since = sim().log().empty() ? 0 : sim().log().back().seq;
        uint8_t* band = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(USB_InReceiveOCR(&band, &size), 1) << c.total;
        // The size is cut down to a multiple of 96: 1000 gives 960, and the other two totals are
        // multiples already.
        EXPECT_EQ(size, c.total / 96 * 96);
        // The band starts with its total, high byte first: 1000 is 00 00 03 E8.
        EXPECT_EQ(band[0] << 24 | band[1] << 16 | band[2] << 8 | band[3], int(c.total)) << "size bytes kept";
        std::vector<int> blocks;
        for (const auto& r : sim().log(since))
            if (r.kind == cqsim::RecordKind::Command && r.op == 38) blocks.push_back(r.param);
        EXPECT_EQ(blocks, c.blocks) << c.total;
        // The buffer was allocated by the call and belongs to the caller, who must release it with
        // the matching function.
        freeCounted(band);
    }
}

TEST_F(Link, AbsurdBandIsRefused) {
    sim().armBand(0x7FFFFFFF);
    // Both outputs start with values that are neither null nor zero, so the checks below prove
    // that a refusal clears them.
    uint8_t* band = reinterpret_cast<uint8_t*>(1);
    uint32_t size = 7;
    EXPECT_EQ(USB_InReceiveOCR(&band, &size), -4);
    EXPECT_EQ(band, nullptr);
    EXPECT_EQ(size, 0u);
    expectWarnings("band", sim().counters().warningsOf("band"));
}

TEST_F(Link, TimeOutLeavesNoStaleReply) {
    sim().setStatusOverride(0x1111, 0);
    // The reply comes after the exchange has given up, and so could still be waiting when the next
    // one reads.
    sim().inject("op=2 : late=6000");
    DeviceStatus s{};
    uint64_t t0 = plat::nowMs();
    EXPECT_EQ(cqGetStatus(&s), -9);
    // Leaves a margin of 2000 over one time-out; waiting twice would take 10000.
    EXPECT_LT(plat::nowMs() - t0, 5000u + 2000u) << "one time-out, not two";
    // A status different from the first makes a stale reply recognisable: it would read 0x1111.
    sim().setStatusOverride(0x2222, 0);
    EXPECT_EQ(cqGetStatus(&s), 0x2222) << "the late reply was not taken for this one";
    EXPECT_GE(traceCount("E\t\tDriverReadFifo.waitEvent"), 1);
    EXPECT_GE(traceCount("cqsim"), 1) << "the driver status text is in the log";
}

TEST_F(Link, FailedWriteReopensTheHandles) {
    sim().inject("op=9 : close");
    uint8_t none[4] = {};
    EXPECT_LT(USB_In(kOpReset, 0, none, 0), 0);
    // The flag is what lets the next exchange drop the old handles, so it has to be set by the
    // failure itself.
    EXPECT_EQ(transferErrorFlag.load(), 1);
    EXPECT_EQ(USB_In(kOpReset, 0, none, 0), 1) << "the next exchange opens afresh";
}

TEST_F(Link, DeviceLeavesTheBusAndComesBack) {
    EXPECT_EQ(USB_TestDevice(), 1);
    sim().leaveBus(-1);
    // Leaving the bus takes a moment. Without the wait the next call could still find the device.
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::offBus(), 2000));
    EXPECT_EQ(USB_TestDevice(), 0);
    EXPECT_GE(traceCount("E\t\tDriverOpenUsb 0"), 1);
    sim().returnToBus();
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::onBus(), 2000));
    EXPECT_EQ(USB_TestDevice(), 1);
}

TEST_F(Link, InterfaceWithAnotherProductIdIsSkipped) {
    usbProductId = 2;
    EXPECT_EQ(USB_TestDevice(), 0);
    // The same device is found again as soon as the number matches, so it was skipped and not
    // lost.
    usbProductId = 1;
    EXPECT_EQ(USB_TestDevice(), 1);
}

TEST_F(Link, HandlesStayOpenBetweenExchangesOnlyWhenAsked) {
    uint8_t none[4] = {};
    // Opens are counted at the simulator, which shows what really happened to the handles whatever
    // the flags say.
    uint64_t opens0 = sim().counters().endpoints[0].opens;
    USB_SetReopen(0); // transferErrorFlag is set: the value is taken
    EXPECT_EQ(reopenFlag.load(), 0);
    for (int i = 0; i < 5; ++i) USB_In(kOpReset, 0, none, 0);
    // The first of the five exchanges opens the handles and the other four use them.
    EXPECT_EQ(sim().counters().endpoints[0].opens - opens0, 1u);
    USB_SetReopen(1);
    for (int i = 0; i < 3; ++i) USB_In(kOpReset, 0, none, 0);
    // The first exchange still finds the handles open and closes them when it ends; the second and
    // third then have to open their own, which makes three opens in all.
    EXPECT_EQ(sim().counters().endpoints[0].opens - opens0, 1u + 2u) << "closed after the first, then every time";
    transferErrorFlag = 0;
    EXPECT_EQ(USB_SetReopen(1), 0) << "without a transfer error the handles stay open";
}

TEST_F(Link, BlocksThatDoNotFitAreRefusedBeforeAnyWrite) {
    std::vector<uint8_t> data(3000, 1);
    uint64_t before = sim().counters().endpoints[0].messagesIn;
    // The refusal must come before anything is sent, or the device would be left waiting for the
    // rest of the data.
    EXPECT_EQ(USB_send(kOpTestGenerator, 0, 3000, data.data(), 1), -1);
    EXPECT_EQ(sim().counters().endpoints[0].messagesIn, before);
}

TEST_F(Link, ProtocolSemaphoreOnlyReleasedByItsHolder) {
    // Nothing holds the semaphore at this point. The release has to be logged as an error and
    // change nothing, since a raised count would let two exchanges in at once.
    ResetSemaProt();
    EXPECT_EQ(traceCount("E\t\t\tResetSema(hSemaProt) GetModuleHandle: "), 1);
    EXPECT_EQ(USB_TestDevice(), 1) << "the stray release did not raise the count";
}

// Each form of the exchange names itself in its reply line.
TEST_F(Link, EachExchangeFormTracesItsOwnName) {
    usbTraceMask = 2;
    uint8_t reply[46];
    ASSERT_EQ(USB_In(kOpInquiry, 0, reply, 46), 1);
    // This form returns the number of bytes read, where USB_In returns 1; the log lines below
    // differ in the same way.
    EXPECT_EQ(USB_InSpecial(kOpInquiry, 0, reply, 46), 46);
    // USB_InNr works on pipes that are already open, so this form needs the open before it and the
    // close after it.
    ASSERT_EQ(USB_Open(), 1);
    EXPECT_EQ(USB_InNr(kOpStatus, 0, reply, 4), 1);
    USB_Close();
    // The space after the name keeps the lines of USB_InSpecial and USB_InNr out of this count.
    EXPECT_EQ(traceCount("USB_In 1"), 1) << traceLog();
    EXPECT_EQ(traceCount("USB_InSpecial 46"), 1) << traceLog();
    EXPECT_EQ(traceCount("USB_InNr 1"), 1) << traceLog();
}

// Each semaphore is opened when it exists and created only when not.
TEST_F(Link, SemaphoresAreOpenedBeforeTheyAreCreated) {
    usbTraceMask = 1;
    ASSERT_EQ(USB_TestDevice(), 1);
    // The first use finds neither semaphore, so each open fails with 0 and is followed by a
    // creation.
    EXPECT_EQ(traceCount("CreateSema OpenSema() = 0"), 1);
    EXPECT_EQ(traceCount("CreateSema hSemaUSB() = 1"), 1);
    EXPECT_EQ(traceCount("CreateSema OpenSemaProt() = 0"), 1);
    EXPECT_EQ(traceCount("CreateSema hSemaUSBProt() = 1"), 1);
    usbDriverResetForTest(); // as a new process finds them
    usbTraceMask = 1;
    ASSERT_EQ(USB_TestDevice(), 1);
    EXPECT_EQ(traceCount("CreateSema OpenSema() = 1"), 1);
    EXPECT_EQ(traceCount("CreateSema OpenSemaProt() = 1"), 1);
    // The log was not reset in between, so a count of 1 covers both rounds.
    EXPECT_EQ(traceCount("CreateSema hSemaUSB() = "), 1) << "not created a second time";
}

// The protocol lock belongs to the thread whose exchange took it: a close on another thread neither
// closes that exchange's pipes nor lets a third party in.
TEST_F(Link, AnotherThreadsCloseLeavesTheExchangeWhole) {
    USB_SetReopen(1); // every close would close the pipes
    // Passes the turn between the threads: 1 means the exchange is open, 2 means the stray close
    // is done. The read in the thread therefore falls after that close every time, not just by
    // luck.
    std::atomic<int> step{0};
    // These start at -1, so a value the thread never wrote cannot pass for a result.
    std::atomic<int> opened{-1}, during{-1}, closed{-1};
    std::thread exchange([&] {
        opened = USB_Open();
        step = 1;
        while (step != 2) std::this_thread::yield();
        DeviceStatus s{};
        during = USB_InNr(kOpStatus, 0, reinterpret_cast<uint8_t*>(&s), 4);
        USB_Close();
        closed = 1;
    });
    while (step != 1) std::this_thread::yield();
    ASSERT_EQ(opened.load(), 1);
    // With the re-open flag set, a close that was accepted here would shut the pipes under the
    // other thread.
    USB_Close(); // not this thread's exchange
    EXPECT_EQ(traceCount("E\t\t\tResetSema(hSemaProt) GetModuleHandle: "), 1);
    step = 2;
    exchange.join();
    EXPECT_EQ(during.load(), 1) << "the exchange after the stray close went through on its open pipes";
    // This thread can take the lock only if the other one has given it back.
    EXPECT_EQ(USB_TestDevice(), 1) << "its own close released the lock";
}

TEST_F(Link, StatusRecordsDecodedFromKnownBytes) {
    HardwareStatus hw{};
    ASSERT_EQ(cqGetStatusHardware(&hw), 1);
    // The text would come out scrambled if byte order were changed over the whole record and not
    // just in its number fields.
    EXPECT_EQ(memcmp(hw.Raw0, "CQSIM", 5), 0) << "the raw bytes are not swapped";
    EXPECT_EQ(hw.FirmwareVersion, 250u);
    EXPECT_EQ(hw.BoardType, 5u);
    EXPECT_EQ(hw.Version, 235);
    EXPECT_EQ(hw.Capabilities, 0x1000u | 0x100 | 0x400 | 0x800 | 0x10000);
    // Reading the record also updates the library's own copy, which other code asks without
    // another exchange.
    EXPECT_EQ(deviceInfo().capabilities.load(), hw.Capabilities);
    DiagStatus diag{};
    EXPECT_EQ(cqGetStatusDiag(&diag), 1);
    SetupStatus setup{};
    EXPECT_EQ(cqGetStatusSetup(&setup), 1);
    EXPECT_EQ(cqGetStatusHardware(nullptr), -18);
    EXPECT_EQ(cqGetStatusDiag(nullptr), -18);
    EXPECT_EQ(cqGetStatusSetup(nullptr), -18);
    // The record itself may hold zero, but the library's copy then becomes 0xFFFF, so that a
    // device which reports nothing is not treated as one that can do nothing.
    sim().setDevice("Capabilities", "0");
    ASSERT_EQ(cqGetStatusHardware(&hw), 1);
    EXPECT_EQ(deviceInfo().capabilities.load(), 0xFFFFu) << "a zero word stands for all";
}

TEST_F(Link, BusyRuleKeepsStatusOutOfTransfers) {
    // Stands in for a running transfer. The status calls must give -11 without sending anything,
    // which the count of command 2 confirms.
    linkState().transferRunning = 1;
    uint64_t before = sim().counters().commands[2];
    EXPECT_EQ(cqGetStatus(nullptr), -11);
    EXPECT_EQ(cqDocPresence(), -11);
    HardwareStatus hw{};
    EXPECT_EQ(cqGetStatusHardware(&hw), -11);
    EXPECT_EQ(sim().counters().commands[2], before);
    // Put back by hand, because the link state is shared by the whole process and would block the
    // status calls of later code.
    linkState().transferRunning = 0;
}

TEST_F(Link, PollerAndApplicationReadStatusInParallel) {
    sim().setStatusOverride(DOC_IN_FEEDER, 0x1234);
    std::atomic<int> wrong{0};
    // Each round reads through both routes and compares both words, so a reply that went to the
    // wrong caller or was torn in two counts as wrong. The two threads make 800 reads together.
    auto reader = [&] {
        for (int i = 0; i < 200; ++i) {
            DeviceStatus s{};
            if (readStatus(s) != 1 || s.stat != DOC_IN_FEEDER || s.subst != 0x1234) ++wrong;
            if (cqGetStatus(&s) != DOC_IN_FEEDER || s.subst != 0x1234) ++wrong;
        }
    };
    std::thread a(reader), b(reader);
    a.join();
    b.join();
    EXPECT_EQ(wrong, 0);
    // The right values alone could be luck; this shows that the simulator never had two exchanges
    // at once.
    EXPECT_EQ(sim().counters().maxConcurrent, 1u);
}

TEST_F(Link, InquiryTextAndModelCode) {
    char text[128];
    ASSERT_EQ(cqInquiry(text), 1);
    EXPECT_STREQ(text, "LYRX LYRAX SIM\n\rBRIVAN Revision HW: 01.00 - SW: 02.05");
    EXPECT_EQ(deviceInfo().modelCode.load(), 6);
    sim().setDevice("Model", "TORVEN");
    // No text is wanted here, yet the model code is still brought up to date.
    cqInquiry(nullptr);
    EXPECT_EQ(deviceInfo().modelCode.load(), 5);
    // A model name without a code of its own ends up at 6, the same code as the simulator's
    // default model. Going through 5 first shows that the value was really written again.
    sim().setDevice("Model", "XYZ");
    cqInquiry(nullptr);
    EXPECT_EQ(deviceInfo().modelCode.load(), 6);
    cqOnError(recordError);
    // Without a reply the caller's text is emptied, so the text of the earlier inquiry cannot be
    // taken for a new one, and the error callback gets its code.
    sim().inject("op=37 : noreply");
    EXPECT_EQ(cqInquiry(text), -1);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(lastError, 8193);
}

} // namespace

namespace {

// Real time: under load a scaled time-out could end a normal wait for the other process.
class LinkRealTime : public LinkFixture {
  protected:
    int timeScale() override { return 1; }
};

// Two processes share the scanner; the protocol semaphore keeps their exchanges apart.
TEST_F(LinkRealTime, TwoProcessesShareTheScanner) {
    constexpr int kExchanges = 500;
    // The other process is a program of its own (a forked copy of this one could inherit a lock that a
    // thread of the simulator held at the fork).
    cqtest::Child other({cqtest::programPath("link_exchanger"), std::to_string(kExchanges)});
    ASSERT_TRUE(other.started());
    int failures = 0;
    uint8_t reply[46];
    for (int i = 0; i < kExchanges; ++i) {
        // Alternates short status reads with longer inquiries, as the other process does, so a
        // reply that reached the wrong process would not fit.
        if (i % 2) {
            DeviceStatus s{};
            failures += readStatus(s) != 1;
        } else {
            failures += USB_In(kOpInquiry, 0, reply, 46) != 1;
        }
    }
    const int status = other.wait(60000);
    std::string errors;
    {
        // Keeps only the error lines and the semaphore waits, as the full log of 500 exchanges
        // would bury them in the failure message.
        std::istringstream in(traceLog());
        for (std::string line; std::getline(in, line);)
            if (line.find("E\t") != std::string::npos || line.find("Wait") != std::string::npos) errors += line + "\n";
    }
    EXPECT_EQ(failures, 0) << errors;
    EXPECT_EQ(status, 0) << errors;
    cqsim::Counters c = sim().counters();
    EXPECT_EQ(c.maxConcurrent, 1u);
    EXPECT_EQ(c.overlaps, 0u);
    // Both processes must have reached the simulator: 500 exchanges from each make at least 1000
    // commands.
    EXPECT_GE(c.commands[2] + c.commands[37], 2u * kExchanges);
}

// Bulk reads back to back, as a block loop runs them, keep the semaphores from one to the next only while
// nobody else waits: a second process's exchanges go through between them, one at a time.
TEST_F(LinkRealTime, BackToBackReadsLetASecondProcessIn) {
    constexpr int kExchanges = 300;
    cqtest::Child other({cqtest::programPath("link_exchanger"), std::to_string(kExchanges)});
    ASSERT_TRUE(other.started());
    // Smaller than one 65536-byte piece, so each read below is a single piece.
    std::vector<uint8_t> block(64896);
    int failures = 0, loops = 0;
    // A wait of 0 only asks, and gives -1 while the other process still runs. The limit on the
    // loops ends the test even if that process never gets its turn.
    while (other.wait(0) == -1 && loops < 5000) {
        // Lives for one round: an address and eight reads run back to back, and the object goes
        // before the next round begins.
        const BackToBackExchanges backToBack;
        failures += kovaSetAddrE(0x2000000, 0) != 1;
        for (int i = 0; i < 8; ++i) failures += USB_InReceive(block.data(), uint32_t(block.size())) != 1;
        ++loops;
    }
    const int status = other.wait(60000);
    EXPECT_EQ(failures, 0) << traceLog();
    EXPECT_EQ(status, 0) << "the other process's exchanges (" << loops << " loops of ours)";
    // Neither side may have waited so long that a semaphore wait was logged in this process.
    EXPECT_EQ(traceCount("WaitForSema"), 0) << traceLog();
    cqsim::Counters c = sim().counters();
    EXPECT_EQ(c.maxConcurrent, 1u);
    EXPECT_EQ(c.overlaps, 0u);
    uint8_t reply[46];
    // Two exchanges, an inquiry and a status read, from a process that starts after the loop. They
    // would hang or fail if the loop had left a semaphore taken.
    cqtest::Child after({cqtest::programPath("link_exchanger"), "2"});
    ASSERT_TRUE(after.started());
    EXPECT_EQ(after.wait(20000), 0) << "nothing kept once the loop ended";
    EXPECT_EQ(USB_In(kOpInquiry, 0, reply, 46), 1);
}

// A process that dies holding one of the scanner's semaphores leaves it free: the next exchange of
// another process goes through at once, without a semaphore time-out.
TEST_F(LinkRealTime, ADeadHolderLeavesTheScannerFree) {
    for (const char* which : {"device", "protocol"}) {
        SCOPED_TRACE(which);
        cqtest::Child holder({cqtest::programPath("link_exchanger"), "hold", which});
        ASSERT_TRUE(holder.started());
        std::string line;
        // The line is written only after the semaphore has been taken, so the kill below cannot
        // come too early.
        ASSERT_TRUE(holder.readLine(line));
        ASSERT_EQ(line, "held");
        holder.kill();
        // Confirms that the process died by the signal and had no chance to release anything on
        // its way out.
        EXPECT_EQ(holder.wait(), 128 + SIGKILL);
        uint8_t reply[46];
        EXPECT_EQ(USB_In(kOpInquiry, 0, reply, 46), 1);
        EXPECT_EQ(traceCount("WaitForSema"), 0) << traceLog();
    }
}

} // namespace

namespace {

std::string lastFields(cqsim::Simulator& sim, int op) {
    std::string f;
    // Goes through the whole log without stopping, so the last matching command wins; the result
    // is empty when there was none.
    for (const auto& r : sim.log())
        if (r.kind == cqsim::RecordKind::Command && r.op == op) f = r.fields;
    return f;
}

TEST_F(Link, SerialPassThrough) {
    ASSERT_TRUE(sim().serialMode("script")); // only queued replies come back
    ASSERT_EQ(cqInitSerial(0x01020304, 5, 6, 7, 8, 0x11223344, 0x55667788), 1);
    // The simulator logs the values in decimal: 0x01020304 is 16909060. A swapped byte order or
    // two exchanged parameters would change this text.
    EXPECT_NE(lastFields(sim(), 112).find("a=16909060 b=5 c=6 d=7 e=8 f=287454020 g=1432778632"), std::string::npos)
        << lastFields(sim(), 112);
    EXPECT_EQ(transferErrorFlag.load(), 0);
    EXPECT_EQ(reopenFlag.load(), 0) << "after the set-up the handles stay open";

    const struct {
        const char* text;
        int length;
    } writes[] = {{"", 4}, {"abc", 8}, {"abcd", 8}};
    // The lengths fit the text rounded up to a multiple of 4 with 4 more added: 0 gives 4, while 3
    // and 4 both give 8.
    for (const auto& w : writes) {
        EXPECT_EQ(cqWriteSerial(w.text), 1) << w.text;
        int length = -1;
        for (const auto& r : sim().log())
            if (r.kind == cqsim::RecordKind::Command && r.op == 114) length = r.length;
        EXPECT_EQ(length, w.length) << w.text;
    }
    std::vector<std::string> sent = sim().serialSent();
    ASSERT_FALSE(sent.empty());
    // The padding is not passed on: of the 8 bytes sent for the last text, four characters reach
    // the serial side.
    EXPECT_EQ(sent.back(), "abcd");

    sim().serialQueue("0123456789ABCDEFGHIJ");
    char buffer[65];
    // Twenty characters are queued and ten are asked for. The result is the count, and the text
    // must end with a zero right after the tenth.
    EXPECT_EQ(USB_SerialRead(buffer, 10), 10);
    EXPECT_STREQ(buffer, "0123456789");
}

} // namespace

namespace {

// The simulator as a program started by hand serves a scanner that the device library opens, asks and
// reads the status of.
TEST(LinkToProgram, InquiryAndStatusFromAStartedSimulator) {
    cqtest::TempDir dir;
    // A prefix of its own keeps this test's semaphores apart from those of other runs. It is set
    // in the environment, which the started program inherits, and in this process's settings.
    std::string prefix = cqtest::uniquePrefix();
    ::setenv("CQ_SEM_PREFIX", prefix.c_str(), 1);
    plat::setSetting("CQ_SEM_PREFIX", prefix.c_str());
    plat::setSetting("CQ_DEVICE_ROOT", dir.path().c_str());
    ::setenv("CQ_DEVICE_ROOT", dir.path().c_str(), 1); // the setup library reads the environment
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    logResetForTest();
    usbDriverResetForTest();
    cqtest::Child sim({cqtest::programPath("cqsim"), "--root", dir.path(), "--ready"});
    std::string path, ready;
    // The program writes its path first and then the ready line. Both must be read in this order,
    // and the device may be opened only after the second.
    ASSERT_TRUE(sim.readLine(path));
    ASSERT_TRUE(sim.readLine(ready));
    ASSERT_EQ(ready, "READY");
    char text[128];
    EXPECT_EQ(cqInquiry(text), 1);
    EXPECT_NE(std::string(text).find("BRIVAN"), std::string::npos) << text;
    DeviceStatus s{};
    EXPECT_GE(cqGetStatus(&s), 0);
    // Lets go of the device while the simulator still serves it; the order is the same as in the
    // fixture's TearDown.
    usbDriverResetForTest();
    sim.terminate();
    EXPECT_GE(sim.wait(), 0);
    // Null takes the setting away again, so that later tests in this process do not look for the
    // scanner in a folder that is gone.
    plat::setSetting("CQ_DEVICE_ROOT", nullptr);
    plat::setSetting("CQ_SEM_PREFIX", nullptr);
    plat::NamedSemaphore::unlink("KovaKesmarUsb");
    plat::NamedSemaphore::unlink("KovaKesmarUsbProt");
    ::unsetenv("CQ_SEM_PREFIX");
    ::unsetenv("CQ_DEVICE_ROOT");
    ::unsetenv("TMPDIR");
}

} // namespace
