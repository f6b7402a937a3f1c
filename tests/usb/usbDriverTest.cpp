// The USB bulk-driver stand-in against the simulator: handles, timed transfers and their cancel, the
// driver status request, and the device leaving the bus.
#include "plat/usb/usbDriver.h"
#include "plat/clock.h"
#include "plat/msgbox.h"
#include "plat/settings.h"
#include "plat/usb/deviceLayout.h"
#include "simFixture.h"
#include "usbHost.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace usb = plat::usb;
using cqtest::be32;
using cqtest::Bytes;
using cqtest::operator+;
using cqtest::UsbHost;

namespace {

// The trace sink is a plain function with no context argument, so its lines go into these two
// globals. The lock lets it be called from a thread other than the test's.
std::mutex traceMutex;
// Lines are added and not cleared here; the time-out test expects a size of 1, so it relies on
// being the one test that installs keepTrace.
std::vector<std::string> traced;
void keepTrace(const char* line) {
    std::lock_guard lock(traceMutex);
    traced.push_back(line);
}

class UsbDriverTest : public cqtest::SimFixture {};

TEST_F(UsbDriverTest, OpensTheInterfaceAndItsPipesButNothingElse) {
    std::string path = interfacePath();
    // The pipe may follow either kind of slash and its name may be in either case. PIPE00 to
    // PIPE02 exist; PIPE03 is one past the last.
    struct Case {
        std::string path;
        bool opens;
    } cases[] = {
        {path, true},
        {path + "\\PIPE00", true},
        {path + "/PIPE01", true},
        {path + "\\pipe02", true},
        {path + "\\PIPE03", false},
        {root() + "/usb#vid_4c59&pid_0001#OTHER#{00873fdf-61a8-11d1-aa5e-00c04fb1728b}", false},
        {"\\\\.\\kovausb0", false}, // this simulator serves no single device
        {"", false},
    };
    for (const auto& c : cases) {
        usb::Handle h = usb::open(c.path);
        EXPECT_EQ(h != usb::kInvalidHandle, c.opens) << c.path;
        if (h != usb::kInvalidHandle) {
            EXPECT_TRUE(usb::close(h));
        } else {
            // The error must be read before another driver call can replace it.
            EXPECT_EQ(usb::lastError(), uint32_t(usb::kErrorFileNotFound)) << c.path;
        }
    }
}

TEST_F(UsbDriverTest, AClosedHandleIsNoHandle) {
    usb::Handle h = usb::open(interfacePath() + "\\PIPE01");
    ASSERT_TRUE(usb::close(h));
    EXPECT_FALSE(usb::close(h));
    EXPECT_EQ(usb::lastError(), uint32_t(usb::kErrorInvalidHandle));
    uint8_t b[4];
    // The failure shows in two places, the transfer's own error and the last error, and the test
    // holds both to the same value.
    usb::Transfer t = usb::read(h, b, 4, 100);
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.error, uint32_t(usb::kErrorInvalidHandle));
    EXPECT_EQ(usb::lastError(), uint32_t(usb::kErrorInvalidHandle));
    // This handle is open but names the interface, not a pipe. The read is therefore refused as an
    // invalid function, which tells it apart from the closed handle above.
    usb::Handle device = usb::open(interfacePath());
    t = usb::read(device, b, 4, 100);
    EXPECT_EQ(t.error, uint32_t(usb::kErrorInvalidFunction));
    usb::close(device);
}

TEST_F(UsbDriverTest, ExchangesMoveWholeMessages) {
    UsbHost host(interfacePath());
    ASSERT_TRUE(host.isOpen());
    usb::Transfer t = host.command(37, 0);
    // complete(n) compares the bytes moved with n, so a command without data goes out as 4 bytes.
    EXPECT_TRUE(t.complete(4));
    Bytes reply = host.read(46, &t);
    EXPECT_TRUE(t.complete(46));
    EXPECT_EQ(std::string(reply.begin(), reply.begin() + 4), usb::kVendorName);
    EXPECT_EQ(usb::lastError(), uint32_t(usb::kErrorSuccess));
}

TEST_F(UsbDriverTest, AShortReplyIsReportedAsItCameAndALongOneFails) {
    UsbHost host(interfacePath());
    // With nth=1 the fault meets the first command 37 alone; the second one below gets its full 46
    // bytes.
    sim().inject("op=37 nth=1 : short=10");
    host.command(37, 0);
    usb::Transfer t;
    Bytes reply = host.read(46, &t);
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.bytes, 10u);
    EXPECT_FALSE(t.complete(46));
    host.command(37, 0);
    // Two bytes of room for 46 must fail with more-data instead of handing over a cut reply,
    // unlike the short reply above, which succeeds with its count.
    reply = host.read(2, &t); // a 46-byte reply read as an acknowledge
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.error, uint32_t(usb::kErrorMoreData));
    host.command(2, 0);
    reply = host.read(4, &t); // the rest of the long one is gone
    EXPECT_TRUE(t.complete(4));
}

TEST_F(UsbDriverTest, ATimedOutReadIsCancelledAndItsLateReplyNeverArrives) {
    UsbHost host(interfacePath());
    // The reply is held back for 30000 while the read waits 5000, so the cancel comes long before
    // the reply is due.
    sim().inject("op=37 : late=30000");
    host.command(37, 0);
    usb::Transfer t;
    // The sink is set after the command and removed before traced is looked at, so the one
    // expected line belongs to the read and the check needs no lock.
    plat::setTraceSink(keepTrace);
    host.read(46, &t, 5000);
    plat::setTraceSink(nullptr);
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_EQ(traced[0], "usb: read timed out, cancelled: " + interfacePath() + "/PIPE01: 5000 ms");
    EXPECT_TRUE(t.timedOut);
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.error, uint32_t(usb::kErrorSemTimeout));
    auto c = sim().counters();
    EXPECT_EQ(c.aborts, 1u);
    EXPECT_EQ(c.abortedAnswers, 1u) << "the device dropped the late reply";
    host.command(2, 0);
    // The read leaves room for 46 bytes on purpose: a surviving inquiry reply would fit and show
    // up as a count of 46, where the status reply gives 4.
    host.read(46, &t);
    EXPECT_TRUE(t.complete(4)) << t.bytes; // the status reply, not the inquiry
}

// One time-out and a quick cancel, not two time-outs: the measure is the clock, run slowly enough that a
// loaded machine keeps inside the margin.
class UsbDriverTimingTest : public cqtest::SimFixture {
    int timeScale() override { return 4; }
};

TEST_F(UsbDriverTimingTest, AFailedReadReturnsAfterOneTimeOutWithTheStatusTextAtHand) {
    UsbHost host(interfacePath());
    sim().inject("op=37 : noreply");
    host.command(37, 0);
    usb::Transfer t;
    uint64_t before = plat::nowMs();
    host.read(46, &t, 5000);
    uint64_t took = plat::nowMs() - before;
    EXPECT_TRUE(t.timedOut);
    // The lower bound shows that the read waited its time-out. The upper one rules out a cancel
    // that waits as long again, since 5000 + 5000 would reach 10000.
    EXPECT_GE(took, 5000u);
    EXPECT_LT(took, 10000u);
    before = plat::nowMs();
    // rfind with position 0 tests for a prefix, so the rest of the status text may vary.
    EXPECT_EQ(host.status().rfind("cqsim 1 bus=on", 0), 0u);
    EXPECT_LT(plat::nowMs() - before, 5000u) << "the status request does not wait out a time-out";
}

TEST_F(UsbDriverTest, AnAnswerTheDeviceSendsDespiteTheCancelIsDiscarded) {
    UsbHost host(interfacePath());
    // The reply is due 1000 after the read gives up, and the cancel cannot stop it. It therefore
    // reaches the host's side and has to be dropped there.
    sim().inject("op=37 : late=6000, unabortable");
    host.command(37, 0);
    usb::Transfer t;
    host.read(46, &t, 5000);
    EXPECT_TRUE(t.timedOut);
    host.command(2, 0);
    host.read(46, &t, 5000);
    EXPECT_TRUE(t.complete(4)) << t.bytes;
    // Zero shows that the device did not drop the answer itself, so it was the driver side that
    // kept it from the second read.
    EXPECT_EQ(sim().counters().abortedAnswers, 0u);
}

TEST_F(UsbDriverTest, ABulkReadAbortedMidwayLeavesNothingForTheNext) {
    UsbHost host(interfacePath());
    sim().inject("op=36 nth=1 : bulkmissing@2");
    host.command(3, 0, be32(0x2000000));
    host.read(2);
    // 3 * 65536 bytes travel as three pieces. With the second left out, two arrive and the read
    // waits for a third until its time-out.
    host.command(36, 0, be32(3 * 65536));
    usb::Transfer t;
    int pieces = 0;
    Bytes data = host.bulk(3 * 65536, &t, 5000, &pieces);
    EXPECT_TRUE(t.timedOut); // the third piece came in place of the second, then nothing
    // The pieces that did arrive are not handed over as a partial result.
    EXPECT_TRUE(data.empty());
    host.command(36, 0, be32(100));
    data = host.bulk(100, &t);
    ASSERT_TRUE(t.complete(100));
    // The source has moved on by 196608 bytes, so the first byte is 196608 % 251 = 75. A leftover
    // third piece would begin with 131072 % 251 = 50 instead.
    EXPECT_EQ(data[0], (3 * 65536) % 251); // the read goes on where the device's source stands
}

TEST_F(UsbDriverTest, StatusRequestThroughTheDeviceControlCode) {
    usb::Handle device = usb::open(interfacePath());
    char in[256] = {'S'}, out[256] = {};
    usb::Transfer t = usb::ioControl(device, usb::kIoctlGetStatus, in, 256, out, 256, 5000);
    EXPECT_TRUE(t.ok);
    EXPECT_STREQ(out, "cqsim 1 bus=on mode=app docs=0 err=0x0000");
    // A known handle with a control code other than the status request is an invalid function.
    t = usb::ioControl(device, usb::kIoctlSelectPipe, in, 4, nullptr, 0, 5000);
    EXPECT_EQ(t.error, uint32_t(usb::kErrorInvalidFunction));
    // Only the input length differs from the first request: 100 in place of 256 is an invalid
    // parameter.
    t = usb::ioControl(device, usb::kIoctlGetStatus, in, 100, out, 256, 5000);
    EXPECT_EQ(t.error, uint32_t(usb::kErrorInvalidParameter));
    sim().inject("status=fail");
    t = usb::statusRequest(device, out, 5000);
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.error, uint32_t(usb::kErrorGenFailure));
    // The failed request left the handle usable, so this one gets through to the device side and
    // meets a different error.
    sim().inject("status=close");
    t = usb::statusRequest(device, out, 5000);
    EXPECT_EQ(t.error, uint32_t(usb::kErrorDeviceNotConnected));
    t = usb::statusRequest(device, out, 5000); // the handle stays dead
    EXPECT_FALSE(t.ok);
    usb::close(device);
}

TEST_F(UsbDriverTest, ADeviceWithoutStatusChannelStillOpensItsPipes) {
    cqsim::SimConfig config;
    config.configText = "[Transport]\nDeviceSocket=0\n";
    // The restart comes before the host is made, because handles belong to the simulator run they
    // were opened on.
    restart(config);
    UsbHost host(interfacePath());
    ASSERT_NE(host.device, usb::kInvalidHandle);
    ASSERT_TRUE(host.isOpen());
    usb::Transfer t;
    // A missing status channel gives an empty text and a general failure in the transfer; the
    // device handle itself was still valid.
    EXPECT_EQ(host.status(&t), "");
    EXPECT_EQ(t.error, uint32_t(usb::kErrorGenFailure));
    host.command(2, 0);
    host.read(4, &t);
    EXPECT_TRUE(t.complete(4));
}

TEST_F(UsbDriverTest, BulkReadsComeInTheHostsPieces) {
    UsbHost host(interfacePath());
    host.command(3, 0, be32(0x2000000));
    ASSERT_EQ(host.read(2), (Bytes{3, 6}));
    struct Case {
        uint32_t count;
        int pieces;
    } cases[] = {{0, 0}, {65536, 1}, {65537, 2}, {200000, 4}};
    // The device's source runs on from one command to the next, so the expected bytes depend on
    // all earlier counts: the 200000 case starts at 65536 + 65537 = 131073.
    uint64_t offset = 0;
    for (const auto& c : cases) {
        uint64_t before = sim().counters().endpoints[cqsim::kPipe02].messagesOut;
        host.command(36, 0, be32(c.count));
        usb::Transfer t;
        int pieces = 0;
        Bytes data = host.bulk(c.count, &t, 5000, &pieces);
        ASSERT_TRUE(t.ok) << c.count;
        ASSERT_EQ(data.size(), c.count);
        EXPECT_EQ(pieces, c.pieces) << c.count;
        // Sampling keeps the loop short and still notices a lost or swapped piece, since 65536 %
        // 251 is 25 and the values would shift by that much.
        for (size_t i = 0; i < data.size(); i += 4099)
            ASSERT_EQ(data[i], (offset + i) % 251) << c.count << " at " << i;
        // back() on an empty vector is undefined, and the first case reads nothing.
        if (c.count) {
            EXPECT_EQ(data.back(), (offset + c.count - 1) % 251);
        }
        offset += c.count;
        // The case's index plus one is the running number of its command 36. Waiting for it keeps
        // the counter from being read too early, above all for count 0, where no data shows that
        // the device got the command.
        ASSERT_TRUE(sim().waitFor(cqsim::Condition::commandSeen(36, int(&c - cases) + 1), 20000));
        EXPECT_EQ(sim().counters().endpoints[cqsim::kPipe02].messagesOut - before, uint64_t(c.pieces))
            << c.count;
    }
}

TEST_F(UsbDriverTest, HandlesFailOnceTheDeviceLeavesAndNewOnesWorkWhenItIsBack) {
    UsbHost host(interfacePath());
    ASSERT_TRUE(host.isOpen());
    // The device stays away until returnToBus below, so the calls in between all meet an empty
    // bus.
    sim().leaveBus(-1);
    usb::Transfer t = host.command(2, 0);
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.error, uint32_t(usb::kErrorDeviceNotConnected));
    host.read(4, &t, 500);
    EXPECT_EQ(t.error, uint32_t(usb::kErrorDeviceNotConnected));
    // Opening reports file-not-found, because the path no longer exists, while handles that were
    // already open report a disconnected device.
    EXPECT_EQ(usb::open(interfacePath() + "\\PIPE00"), usb::kInvalidHandle);
    EXPECT_EQ(usb::lastError(), uint32_t(usb::kErrorFileNotFound));
    sim().returnToBus();
    t = host.command(2, 0);
    EXPECT_FALSE(t.ok) << "a handle from before the leave stays dead";
    ASSERT_TRUE(host.reopen());
    host.command(2, 0);
    host.read(4, &t);
    EXPECT_TRUE(t.complete(4));
    EXPECT_EQ(sim().counters().busReturns, 1u);
}

TEST_F(UsbDriverTest, ClosingAHandleWakesTheReadWaitingOnIt) {
    usb::Handle pipe = usb::open(interfacePath() + "\\PIPE01");
    std::atomic<uint32_t> error{0};
    std::atomic<bool> reading{false};
    std::thread reader([&] {
        uint8_t b[4];
        reading = true;
        // With no time limit on the read, the close is what ends it; if it did not, join below
        // would hang.
        error = usb::read(pipe, b, 4, -1).error;
    });
    while (!reading)
        plat::sleepMs(1);
    // The flag is set just before the read is called, so this pause gives the thread time to be
    // waiting inside it.
    plat::sleepMs(1000);
    usb::close(pipe);
    reader.join();
    EXPECT_EQ(error.load(), uint32_t(usb::kErrorOperationAborted));
}

TEST(OsVersion, FollowsTheSetting) {
    struct Case {
        const char* setting;
        uint32_t major, platform;
    } cases[] = {{"", 6, usb::kPlatformNt},
                 {"nt4", 4, usb::kPlatformNt},
                 {"NT4", 4, usb::kPlatformNt},
                 {"win95", 4, usb::kPlatformWin95},
                 {"xp", 6, usb::kPlatformNt}};
    for (const auto& c : cases) {
        plat::setSetting("CQ_OS_VERSION", c.setting);
        usb::OsVersion v = usb::osVersion();
        EXPECT_EQ(v.major, c.major) << c.setting;
        EXPECT_EQ(v.platformId, c.platform) << c.setting;
    }
    // The setting is process-wide, so it is removed again for whatever test runs next.
    plat::setSetting("CQ_OS_VERSION", nullptr);
}

} // namespace
