// Several processes on one simulated scanner: answers go back to their sender, the exchange counter sees
// every overlap, and exchanges under the shared lock never overlap.
#include "processes.h"
#include "simFixture.h"
#include "usbHost.h"

namespace {

class ConcurrencyTest : public cqtest::SimFixture {};

// Each child makes 1000 exchanges under the same semaphore prefix, which gives the 2000 commands
// counted below. One exchange at a time keeps maxConcurrent at 1, even though the device saw two
// clients.
TEST_F(ConcurrencyTest, TwoProcessesUnderTheLockNeverOverlap) {
    unlinkAtTeardown("simExchangeLock");
    std::string helper = cqtest::programPath("sim_exchanger");
    cqtest::Child a({helper, "exchange", interfacePath(), semaphorePrefix(), "1000"});
    cqtest::Child b({helper, "exchange", interfacePath(), semaphorePrefix(), "1000"});
    ASSERT_TRUE(a.started() && b.started());
    EXPECT_EQ(a.wait(60000), 0);
    EXPECT_EQ(b.wait(60000), 0);
    auto c = sim().counters();
    EXPECT_EQ(c.commands[2], 2000u);
    EXPECT_EQ(c.clients, 2u);
    EXPECT_EQ(c.overlaps, 0u);
    EXPECT_EQ(c.maxConcurrent, 1u);
}

TEST_F(ConcurrencyTest, AnExchangeLeftOpenByAnotherProcessIsAnOverlap) {
    cqtest::Child holder({cqtest::programPath("sim_exchanger"), "hold", interfacePath()});
    std::string line;
    // The holder reports SENT once its command is out and then keeps the exchange open until it is
    // told to go on.
    ASSERT_TRUE(holder.readLine(line));
    ASSERT_EQ(line, "SENT");
    // The device must have seen the holder's command before the second one is sent; otherwise the
    // order, and with it the overlap, would be left to chance.
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::commandSeen(2), 20000));
    cqtest::UsbHost host(interfacePath());
    host.command(37, 0);
    plat::usb::Transfer t;
    host.read(46, &t);
    EXPECT_TRUE(t.complete(46)) << "each process gets its own answer";
    // The holder finishes only now, after the other process has had its own answer, so the two
    // exchanges were open together.
    holder.writeLine("go");
    EXPECT_EQ(holder.wait(), 0);
    auto c = sim().counters();
    EXPECT_EQ(c.overlaps, 1u);
    EXPECT_EQ(c.maxConcurrent, 2u);
}

TEST_F(ConcurrencyTest, ASourceAnotherProcessPreparedAndNeverReadIsFlagged) {
    cqtest::Child armer({cqtest::programPath("sim_exchanger"), "arm", interfacePath()});
    // The armer has exited before the second address is set, so the warning shows that the source
    // it armed outlives its process.
    ASSERT_EQ(armer.wait(), 0);
    cqtest::UsbHost host(interfacePath());
    host.command(3, 0, cqtest::be32(0x2000100));
    EXPECT_EQ(host.read(2), (cqtest::Bytes{3, 6}));
    expectWarnings("sourceClobbered");
}

TEST_F(ConcurrencyTest, AnAnswerForAProcessWithoutAReplyPipeIsDroppedAndCounted) {
    // Only the command pipe is opened, so this process has nowhere to receive the answer.
    auto pipe0 = plat::usb::open(interfacePath() + "\\PIPE00");
    auto wire = cqtest::commandBlock(37, 0);
    ASSERT_TRUE(plat::usb::write(pipe0, wire.data(), uint32_t(wire.size()), 1000).ok);
    // Closing the pipe before the device has seen the command could lose the command itself, and
    // there would be no answer to drop.
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::commandSeen(37), 20000));
    plat::usb::close(pipe0);
    cqtest::UsbHost host(interfacePath());
    host.command(2, 0);
    plat::usb::Transfer t;
    host.read(4, &t);
    // The two answers differ in length, 46 bytes for the inquiry and 4 for command 2, so a stray
    // inquiry answer would not pass as complete.
    EXPECT_TRUE(t.complete(4)) << "the dropped inquiry does not reach a pipe opened later";
    EXPECT_EQ(sim().counters().answersDropped, 1u);
}

TEST_F(ConcurrencyTest, AClientThatStopsReadingIsDroppedAndTheOthersGoOn) {
    cqtest::UsbHost stalled(interfacePath());
    auto wire = cqtest::commandBlock(2, 0);
    const int kCommands = 10000; // far more answers than the device keeps for one connection
    // Nothing reads the replies, yet each write must succeed: the device has to go on taking
    // commands after it has given up on this client's answers.
    for (int i = 0; i < kCommands; ++i)
        ASSERT_TRUE(plat::usb::write(stalled.pipes[0], wire.data(), uint32_t(wire.size()), 20000).ok) << i;
    // The counters are read only after all 10000 commands have been seen, as the drop happens
    // somewhere along the way.
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::commandSeen(2, kCommands), 20000));
    auto c = sim().counters();
    EXPECT_EQ(c.connectionsDropped, 1u);
    EXPECT_GT(c.answersDropped, 0u) << "what came after the drop had nowhere to go";
    stalled.close();
    cqtest::UsbHost fresh(interfacePath());
    // A new connection must get a full answer, so the drop concerns the stalled connection and not
    // the device as a whole.
    fresh.command(37, 0);
    plat::usb::Transfer t;
    fresh.read(46, &t);
    EXPECT_TRUE(t.complete(46));
}

} // namespace
