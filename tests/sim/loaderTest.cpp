// The loader as the host sees it: entering it takes the device off the bus and brings it back as the
// loader, the flash commands erase and write with their busy times, and running the application brings
// the device back as it.
#include "plat/clock.h"
#include "simFixture.h"
#include "usbHost.h"

using cqtest::be16;
using cqtest::be32;
using cqtest::Bytes;
using cqtest::operator+;
namespace usb = plat::usb;

namespace {

constexpr uint8_t kLoader = 32;
// A bit of the first status word, which arrives high byte first; in the reply it is therefore 0x40
// of byte 0.
constexpr uint16_t kNotReady = 0x4000;

// Pairs the simulator with a host connection. The host opens after the base SetUp, once there is
// an interface path, and closes before the base TearDown.
class LoaderTest : public cqtest::SimFixture {
  protected:
    void SetUp() override {
        cqtest::SimFixture::SetUp();
        host = std::make_unique<cqtest::UsbHost>(interfacePath());
        ASSERT_TRUE(host->isOpen());
    }
    void TearDown() override {
        host.reset();
        cqtest::SimFixture::TearDown();
    }
    // Puts the device in the loader straight through the simulator, without the enter command and
    // its delays. The host must reopen, because its connection dates from before the device left.
    void startInLoader() {
        sim().leaveBus(-1);
        sim().returnToBus(true);
        ASSERT_TRUE(host->reopen());
    }
    // Sends one loader command and takes its two-byte reply at once. A test that has to act
    // between the two must call the host itself, as RunningTheApplicationBringsItBack does.
    Bytes loader(uint8_t param, const Bytes& payload = {}) {
        host->command(kLoader, param, payload);
        return host->read(2);
    }
    Bytes erase(int sector) { return loader(0x30, be16(uint16_t(sector))); }
    // The payload is the flash address in four bytes, high byte first, followed directly by the
    // data.
    Bytes write(uint32_t address, const Bytes& data) { return loader(0x40, be32(address) + data); }
    // Finds the first bus record of that name, so it suits a test with a single departure. A
    // missing record fails the test and gives 0.
    uint64_t timeOf(const std::string& name) {
        for (const auto& r : sim().log())
            if (r.kind == cqsim::RecordKind::Bus && r.name == name) return r.ms;
        ADD_FAILURE() << "no bus " << name;
        return 0;
    }
    // Polls the status as the host does: the end of a busy time is no event of its own.
    bool waitReady() {
        // At most 1000 tries with 20 ms between them, so it gives up after 20 seconds or a little
        // more. A short reply counts as not ready and is tried again.
        for (int i = 0; i < 1000; ++i) {
            host->command(2, 0);
            Bytes s = host->read(4);
            if (s.size() == 4 && !(s[0] << 8 & kNotReady)) return true;
            plat::sleepMs(20);
        }
        return false;
    }
    std::unique_ptr<cqtest::UsbHost> host;
};

const Bytes kAck{kLoader, 6}, kRefused{kLoader, 0x15};

TEST_F(LoaderTest, EnteringLeavesTheBusAndComesBackAsTheLoader) {
    EXPECT_EQ(loader(0x20), kAck);
    uint64_t asked = sim().log(0, cqsim::LogFilter::opcode(kLoader)).back().ms;
    // The departure has to be awaited first: the device is still on the bus just after the
    // acknowledge, so waiting for onBus at once could succeed too early.
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::offBus(), 20000));
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::loaderMode(), 20000));
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::onBus(), 20000));
    EXPECT_GE(timeOf("leave") - asked, 100u) << "LoaderLeaveMs";
    EXPECT_GE(timeOf("return") - timeOf("leave"), 1500u) << "LoaderAwayMs";
    // The differences above are unsigned and do not prove the order; this check does.
    EXPECT_TRUE(sim().orderOf({"bus leave into the loader", "bus return as loader"}));
    ASSERT_TRUE(host->reopen());
    EXPECT_NE(host->status().find("mode=loader"), std::string::npos);
    host->command(2, 0);
    usb::Transfer t;
    host->read(4, &t);
    EXPECT_TRUE(t.complete(4)) << "the status is served in the loader";
}

TEST_F(LoaderTest, EraseAndWriteWithTheirBusyTimes) {
    startInLoader();
    EXPECT_EQ(erase(9), kAck);
    // Taken from the simulator directly, right after the acknowledge, while the erase time is
    // still running.
    EXPECT_EQ(sim().snapshot().stat & kNotReady, kNotReady) << "busy right after the erase";
    EXPECT_EQ(erase(10), kRefused) << "nothing while busy";
    ASSERT_TRUE(waitReady());
    Bytes data(1024);
    // Steps of 3 give 256 different values before the pattern repeats, so data shifted by a few
    // bytes would show.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 3);
    EXPECT_EQ(write(0xE0800, data), kAck);
    ASSERT_TRUE(waitReady());
    std::vector<uint8_t> flash = sim().flash();
    // The flash copy begins at address 0x80000: 0xE0800 - 0x80000 = 0x60800, and the 1024 bytes
    // end before 0x60C00. The bytes on both sides must still be 0xFF from the erase of sector 9,
    // which the record places at 0xE0000.
    EXPECT_EQ(Bytes(flash.begin() + 0x60800, flash.begin() + 0x60C00), data);
    EXPECT_EQ(flash[0x607FF], 0xFF);
    EXPECT_EQ(flash[0x60C00], 0xFF);
    auto record = sim().flashRecord();
    // Two entries, not three: the erase refused while busy is neither recorded nor counted as an
    // erase.
    ASSERT_EQ(record.size(), 2u);
    EXPECT_TRUE(record[0].erase);
    EXPECT_EQ(record[0].address, 0xE0000u);
    EXPECT_FALSE(record[1].erase);
    EXPECT_EQ(record[1].address, 0xE0800u);
    EXPECT_EQ(record[1].length, 1024u);
    auto c = sim().counters();
    EXPECT_EQ(c.flashErases, 1u);
    EXPECT_EQ(c.flashWrites, 1u);
    expectWarnings("flashBusy");
    expectRefusals(1);
}

TEST_F(LoaderTest, FlashFaultsAreWarnings) {
    startInLoader();
    EXPECT_EQ(write(0xB0000, Bytes(1024, 0)), kAck) << "written, as a flash would";
    // Without this wait the next commands could be refused for being busy instead of for their
    // address.
    ASSERT_TRUE(waitReady());
    EXPECT_EQ(erase(11), kRefused);
    // The block ends at 0x7FFFF, one byte before the flash begins. With sector 11 it makes the two
    // flashOutside counts; the write to unerased flash adds the third warning but no refusal.
    EXPECT_EQ(write(0x7FC00, Bytes(1024, 0)), kRefused);
    auto c = sim().counters();
    EXPECT_EQ(c.flashUnerased, 1u);
    EXPECT_EQ(c.flashOutside, 2u);
    expectWarnings("flash", 3);
    expectRefusals(2);
}

TEST_F(LoaderTest, FlashCommandsOutsideTheLoaderAreRefused) {
    // The device is still running the application here, so both commands must be refused and leave
    // no flash record.
    EXPECT_EQ(erase(9), kRefused);
    EXPECT_EQ(write(0xE0000, Bytes(1024, 0)), kRefused);
    EXPECT_TRUE(sim().flashRecord().empty());
    expectWarnings("loaderCommand", 2);
    expectRefusals(2);
}

TEST_F(LoaderTest, IdentificationTextIsKept) {
    Bytes id{'K', '1', '0', '_', 'B', '2'};
    id.resize(20, 0);
    // Six characters and 14 zeros make the 20 bytes. This command is accepted without entering the
    // loader, unlike erase and write.
    EXPECT_EQ(loader(0x60, id), kAck);
    auto records = sim().log(0, cqsim::LogFilter::opcode(kLoader));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].fields, "id=\"K10_B2\" zeros=14");
}

TEST_F(LoaderTest, RunningTheApplicationBringsItBack) {
    startInLoader();
    host->command(kLoader, 0x50);
    // The host reads the acknowledge a second later, after the device has left.
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::offBus(), 20000));
    plat::sleepMs(1000);
    EXPECT_EQ(host->read(2), kAck);
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::onBus(), 20000));
    EXPECT_FALSE(sim().snapshot().loaderMode);
    EXPECT_TRUE(sim().orderOf({"bus leave to start the application", "bus return as application"}));
}

TEST_F(LoaderTest, NeverComesBackWhenToldSo) {
    std::string error;
    ASSERT_TRUE(sim().loadStackText("[Timing]\nLoaderAwayMs=-1\n", &error)) << error;
    EXPECT_EQ(loader(0x20), kAck);
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::offBus(), 20000));
    // Three seconds is twice the shortest absence the first test accepts, 1500 ms, which leaves
    // time for an unwanted return to show.
    EXPECT_FALSE(sim().waitFor(cqsim::Condition::onBus(), 3000));
}

} // namespace
