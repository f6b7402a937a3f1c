// The command table: every opcode answers as its row says, or is refused loudly.
#include "protocol/dispatchTable.h"
#include "simFixture.h"
#include "testPacket.h"
#include "usbHost.h"

using cqtest::be16;
using cqtest::be32;
using cqtest::Bytes;
using cqtest::operator+;
namespace usb = plat::usb;

namespace {

// Drives the command table from the host's end of the simulated USB connection and checks
// acknowledges, replies and warnings. The tests open a UsbHost on the fixture's interface path,
// send a command and read what it yields. A status command sent afterwards acts as a fence: its
// reply has a known length, so leftover or surplus bytes show up in the read meant for it.
// Warnings and refusals counted by the simulator are then accounted for with expectWarnings and
// expectRefusals.
class DispatchTest : public cqtest::SimFixture {};

// The acknowledge and the reply are independent: status has -1 and 4, so its 4 bytes come
// directly, while reset has 6 and 0, so {9, 6} is all that comes. A row with -1 and 0 stays silent
// and is recognised by its warning.
struct Expect {
    const char* what;
    uint8_t op, param;
    Bytes payload;
    int ackValue;        // -1: no acknowledge
    uint32_t reply;      // reply bytes on PIPE01 after any acknowledge
    const char* warning; // expected warning kind, or null
};

// The rows run in this order on one device without a restart. No row feeds a document, which is
// what the "noDocument" and "noCodeLine" expectations rest on; a row that starts a scan would
// change the rows after it.
const Expect kTable[] = {
    {"status", 2, 0, {}, -1, 4, nullptr},
    {"diagnostics", 2, 1, {}, -1, 56, nullptr},
    {"hardware status", 2, 2, {}, -1, 40, nullptr},
    {"set-up status", 2, 5, {}, -1, 36, nullptr},
    {"status subcode 3", 2, 3, {}, -1, 0, "subcode"},
    {"set address", 3, 0, be32(0x2000000), 6, 0, nullptr},
    {"reset", 9, 0, {}, 6, 0, nullptr},
    {"inquiry", 37, 0, {}, -1, 46, nullptr},
    {"serial number", 53, 0, {}, -1, 32, nullptr},
    {"set", 65, 0, {}, 6, 0, nullptr},
    {"board number", 70, 0, {}, -1, 32, nullptr},
    {"serial set-up", 112, 0, Bytes(28, 0), 6, 0, nullptr},
    {"serial read", 113, 0, {}, -1, 64, nullptr},
    {"serial write", 114, 0, {'h', 'i'}, 6, 0, nullptr},
    {"board number store", 6, '1', Bytes(32, 'B'), 6, 0, nullptr},
    {"scan parameters", 10, 0, cqtest::TestPacket{}.bytes(), 6, 0, nullptr},
    {"read scan parameters", 11, 0, {}, -1, 28, nullptr},
    {"save scan parameters", 16, 0, {}, 6, 0, nullptr},
    {"read data", 4, 47, be32(0) + be32(4), 6, 0, "noDocument"},
    {"register write", 48, 0, be32(0x00010002), 6, 0, nullptr},
    {"test generator", 69, 3, {}, 6, 0, nullptr},
    {"document length", 34, 0, {}, -1, 4, "noDocument"},
    {"code line with none ready", 21, 0, {}, 6, 0, "noCodeLine"},
    {"eject", 6, 4, Bytes(12, 0), 6, 0, nullptr},
    {"stop fast mode", 35, 0, {}, 6, 0, nullptr},
    {"calibration capture", 51, 0, {}, 6, 0, nullptr},
    {"character positions", 66, 0, {}, 6, 0, "noDocument"},
    {"window request", 38, 1, be32(0x680) + Bytes{1, 0} + be16(24) + be16(104) + be16(0), 6, 0, "noDocument"},
    {"gain tables", 49, 0, {}, 6, 0, "capability"},
    {"no such command", 7, 0, {}, -1, 0, "unknownOpcode"},
    {"inquiry too long", 37, 0, {0, 0, 0, 0}, -1, 0, "length"},
    {"register write too short", 48, 0, {0, 1}, -1, 0, "length"},
    {"serial write of odd length", 114, 0, {'x'}, -1, 0, "length"},
};

TEST_F(DispatchTest, AnswersAsTheRowSays) {
    cqtest::UsbHost host(interfacePath());
    for (const auto& e : kTable) {
        ASSERT_TRUE(host.command(e.op, e.param, e.payload).ok) << e.what;
        usb::Transfer t;
        if (e.ackValue >= 0) {
            // The acknowledge is a message of its own and has to be read before the reply.
            Bytes ack = host.read(2, &t);
            EXPECT_EQ(ack, (Bytes{e.op, uint8_t(e.ackValue)})) << e.what;
        }
        if (e.reply) {
            host.read(e.reply, &t);
            EXPECT_TRUE(t.complete(e.reply)) << e.what << ": " << t.bytes;
        }
        // Nothing more: the status that follows is the next message.
        host.command(2, 0);
        host.read(4, &t);
        EXPECT_TRUE(t.complete(4)) << e.what << " left " << t.bytes << " bytes behind";
        // Named after the status reply has arrived, by which time the command before it has been
        // dealt with.
        if (e.warning) expectWarnings(e.warning);
    }
}

TEST_F(DispatchTest, EveryOpcodeAnswersOrWarns) {
    cqtest::UsbHost host(interfacePath());
    for (int op = 0; op < 256; ++op) {
        const cqsim::DispatchRow& row = cqsim::dispatchRow(uint8_t(op));
        uint64_t warningsBefore = sim().counters().warningsTotal;
        host.command(uint8_t(op), 0);
        host.command(2, 5); // a fence: its 36-byte reply comes after whatever op made
        usb::Transfer t;
        // The request is larger than the fence reply, so the message's actual length tells the two
        // apart. Exactly 36 bytes means the opcode sent nothing and this is already the fence;
        // otherwise the fence must be the very next message.
        Bytes answer = host.read(2048, &t);
        ASSERT_TRUE(t.ok) << "opcode " << op;
        if (answer.size() == 36) {
            answer.clear();
        } else {
            host.read(36, &t);
            ASSERT_TRUE(t.complete(36)) << "opcode " << op << " answered twice";
        }
        uint64_t warnings = sim().counters().warningsTotal - warningsBefore;
        // Silence without a warning is accepted for Bulk rows, whose data does not come on this
        // pipe.
        EXPECT_TRUE(!answer.empty() || warnings > 0 || row.answer == cqsim::AnswerKind::Bulk)
            << "opcode " << op;
        // A handler that is not built may not acknowledge with 6, or a host would believe the
        // command had been carried out.
        if (row.handler == cqsim::unimplemented && answer.size() == 2) {
            EXPECT_EQ(answer[1], 0x15) << "opcode " << op << " is not built: refused";
        }
        if (!row.known()) {
            EXPECT_TRUE(answer.empty()) << "opcode " << op;
        }
    }
    // The sweep provokes many kinds of warning, so they are all accounted for with the counts
    // found; the unknown opcodes alone are checked against a fixed number, 226.
    auto c = sim().counters();
    for (const auto& [kind, n] : c.warnings)
        expectWarnings(kind, n);
    expectRefusals(c.refusals);                           // the start finds no paper
    EXPECT_EQ(c.warningsOf("unknownOpcode"), 256u - 30u); // the device knows 30 commands
}

TEST_F(DispatchTest, HostMessagesOnTheAnswerPipesAreWarnings) {
    cqtest::UsbHost host(interfacePath());
    Bytes wire = cqtest::commandBlock(37, 0);
    for (int pipe : {1, 2})
        ASSERT_TRUE(usb::write(host.pipes[pipe], wire.data(), uint32_t(wire.size()), 1000).ok);
    host.command(2, 0);
    usb::Transfer t;
    // Asks for 46 bytes, the length of an inquiry reply. Getting 4 shows that the status was
    // answered and the inquiry blocks were not.
    host.read(46, &t);
    EXPECT_TRUE(t.complete(4)) << "neither was taken as a command";
    // The warnings may be recorded after the writes have returned, so the test waits for both
    // before naming them.
    ASSERT_TRUE(sim().waitFor(
        cqsim::Condition::when([](const cqsim::Snapshot& s) { return s.warningsTotal >= 2; }), 20000));
    expectWarnings("hostOnAnswerPipe", 2);
}

TEST_F(DispatchTest, LoaderModeServesOnlyStatusAndInquiry) {
    cqtest::UsbHost host(interfacePath());
    sim().leaveBus(-1);
    sim().returnToBus(true);
    // The handles were opened before the device left the bus, so the host opens the device anew.
    ASSERT_TRUE(host.reopen());
    host.command(37, 0);
    usb::Transfer t;
    host.read(46, &t);
    EXPECT_TRUE(t.complete(46));
    host.command(9, 0);
    EXPECT_EQ(host.read(2), (Bytes{9, 0x15}));
    // In normal mode this would bring 40 bytes; here the next read must find the 4-byte status
    // instead.
    host.command(2, 2);
    host.command(2, 0);
    host.read(4, &t);
    EXPECT_TRUE(t.complete(4)); // the hardware status got no reply
    EXPECT_EQ(host.status().find("mode=loader") != std::string::npos, true);
    // Reset and hardware status are the two commands warned about; of these, reset alone is
    // answered with the refusal 0x15.
    expectWarnings("loaderMode", 2);
    expectRefusals(1);
}

} // namespace
