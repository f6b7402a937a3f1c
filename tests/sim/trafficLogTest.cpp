// The traffic log as tests read it: records in order, filters, and the order-of check.
#include "simFixture.h"
#include "usbHost.h"

using cqtest::be32;

namespace {

class TrafficLogTest : public cqtest::SimFixture {};

TEST_F(TrafficLogTest, RecordsTellWhatCameAndWhatWentBack) {
    cqtest::UsbHost host(interfacePath());
    host.command(3, 1, be32(0x6AC));
    host.read(2);
    host.command(2, 0);
    host.read(4);
    host.command(3, 0, be32(0x2000000));
    host.read(2);
    host.command(36, 0, be32(65537));
    host.bulk(65537);
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::commandSeen(36), 20000));
    // The check wants these records in this order but allows others between them: the "3 mode=0"
    // before command 36 is not named. The two checks after it fail on a wrong order and on a
    // command that did not come.
    EXPECT_TRUE(sim().orderOf({"open PIPE00", "3 mode=1", "2", "36 count=65537"}));
    EXPECT_FALSE(sim().orderOf({"36", "3 mode=1"}));
    EXPECT_FALSE(sim().orderOf({"3 mode=2"}));
    auto commands = sim().log(0, cqsim::LogFilter::of(cqsim::RecordKind::Command));
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0].answer, "ack 3 06");
    EXPECT_EQ(commands[1].answer, "reply 4");
    // The source of the block is the address that the command before it set, 0x2000000, with
    // offset 0.
    EXPECT_EQ(commands[3].answer, "bulk 65537 memory@0x2000000+0");
    EXPECT_EQ(commands[3].client, getpid());
    EXPECT_LT(commands[0].seq, commands[1].seq);
    // The starting number is inclusive: the record at commands[2] is itself found, while the
    // earlier command 3 with mode 1 is left out.
    auto later = sim().log(commands[2].seq, cqsim::LogFilter::opcode(3));
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].fields, "mode=0 addr=0x2000000 area=pattern");
}

TEST_F(TrafficLogTest, WarningsAndFaultsAreInTheRecordOfTheirCommand) {
    cqtest::UsbHost host(interfacePath());
    int id = sim().inject("op=9 : badack=1");
    host.command(9, 0);
    host.read(2);
    // This subcode gets no reply, so no read follows it; the next read belongs to the plain status
    // command.
    host.command(2, 3);
    host.command(2, 0);
    host.read(4);
    auto records = sim().log();
    // The checks in the loop run only for records that exist. The two flags make the test fail
    // when one of them is missing.
    bool sawFault = false, sawWarning = false;
    for (const auto& r : records) {
        if (r.op == 9) {
            // The record names the fault by the number inject() returned, followed by its text.
            EXPECT_EQ(r.fault, std::to_string(id) + " op=9 : badack=1");
            EXPECT_EQ(r.answer, "ack 9 01");
            sawFault = true;
        }
        if (r.op == 2 && r.param == 3) {
            ASSERT_EQ(r.warnings.size(), 1u);
            EXPECT_EQ(r.warnings[0], "subcode: status subcode 3 has no reply");
            EXPECT_EQ(r.answer, "none");
            sawWarning = true;
        }
    }
    EXPECT_TRUE(sawFault && sawWarning);
    expectWarnings("subcode");
}

} // namespace
