// The device leaving the bus and coming back: the folder, the sockets, the hardware ids, and the waits.
#include "plat/usb/deviceLayout.h"
#include "simFixture.h"
#include "usbHost.h"

#include <sys/stat.h>

namespace usb = plat::usb;

namespace {

bool exists(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

class BusTest : public cqtest::SimFixture {};

// The three checks that follow leaveBus have no wait between, so the folder must already be gone
// when that call returns. Only the return is waited for, and the host is opened after it, on the
// pipes the device brought back.
TEST_F(BusTest, LeavingRemovesTheInterfaceAndReturningBringsItBack) {
    std::string folder = interfacePath();
    ASSERT_TRUE(exists(folder + "/HARDWAREIDS"));
    sim().leaveBus(1000);
    EXPECT_FALSE(exists(folder + "/PIPE00"));
    EXPECT_FALSE(exists(folder + "/HARDWAREIDS"));
    EXPECT_FALSE(exists(folder));
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::onBus(), 20000));
    EXPECT_TRUE(exists(folder + "/PIPE00"));
    EXPECT_EQ(usb::readHardwareIds(folder + "/HARDWAREIDS"), usb::scannerHardwareIds("4c59", "0001"));
    cqtest::UsbHost host(folder);
    EXPECT_EQ(host.status(), "cqsim 1 bus=on mode=app docs=0 err=0x0000");
    auto c = sim().counters();
    EXPECT_EQ(c.busLeaves, 1u);
    EXPECT_EQ(c.busReturns, 1u);
    EXPECT_TRUE(sim().orderOf({"bus leave", "bus return"}));
}

TEST_F(BusTest, NeverReturnsWhenToldSo) {
    // A negative time means no return by itself: the wait below has to run out, and returnToBus is
    // what ends the absence.
    sim().leaveBus(-1);
    EXPECT_FALSE(sim().waitFor(cqsim::Condition::onBus(), 2000));
    sim().returnToBus(true);
    // With a timeout of 0, loader mode must already hold when returnToBus(true) returns.
    EXPECT_TRUE(sim().waitFor(cqsim::Condition::loaderMode(), 0));
}

TEST_F(BusTest, AnswersWaitingWhenTheDeviceLeavesAreGone) {
    cqtest::UsbHost host(interfacePath());
    // The delay of 800 outlasts the absence of 200, so the answer falls due only after the device
    // is back.
    sim().inject("op=37 : late=800");
    host.command(37, 0);
    // Without this wait the device could leave before it has taken the command, and no answer
    // would be pending.
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::commandSeen(37), 20000));
    sim().leaveBus(200);
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::onBus(), 20000));
    ASSERT_TRUE(host.reopen());
    plat::usb::Transfer t;
    // The read waits 1500, longer than the 800 delay, so an answer that outlived the connection
    // would be caught here.
    host.read(46, &t, 1500);
    EXPECT_TRUE(t.timedOut) << "the late inquiry died with the connection";
    EXPECT_EQ(sim().counters().answersDropped, 0u);
}

} // namespace
