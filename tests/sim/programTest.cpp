// cqsim as a program: started with --ready, driven through cqsim ctl, and its exit codes.
#include "plat/usb/deviceLayout.h"
#include "processes.h"
#include "tempDir.h"
#include "usbHost.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Runs the real executable in a fresh folder per test, which serves as its root, holds its input
// files and receives its control socket.
class ProgramTest : public ::testing::Test {
  protected:
    std::string cqsim = cqtest::programPath("cqsim");
    cqtest::TempDir dir;
    std::string control() const { return dir.path() + "/cqsim.ctl"; }
    // Runs a second process, cqsim ctl with the socket and the words of the verb, and returns its
    // exit code with the printed text in output. A simulator must already serve the socket, or the
    // code is 3.
    int ctl(const std::vector<std::string>& verb, std::string& output) {
        std::vector<std::string> argv = {cqsim, "ctl", control()};
        argv.insert(argv.end(), verb.begin(), verb.end());
        return cqtest::runProgram(argv, output);
    }
};

TEST_F(ProgramTest, ServesUntilToldToQuit) {
    dir.write("stack.ini", "[Stack]\nCount=3\n");
    dir.write("sim.ini", "[Device]\nModel=TORVEN\n");
    cqtest::Child sim({cqsim, "--root", dir.path(), "--ready", "--stack", dir.file("stack.ini"), "--config",
                       dir.file("sim.ini"), "--log", dir.file("traffic.log")});
    std::string path, ready;
    // The child prints two lines in this order: the interface path, then READY. Both are read
    // before the test opens the device or uses the control socket.
    ASSERT_TRUE(sim.readLine(path));
    ASSERT_TRUE(sim.readLine(ready));
    EXPECT_EQ(ready, "READY");
    EXPECT_EQ(path, dir.path() + "/" + plat::usb::interfaceFolderName("4c59", "0001", "SIM0001"));

    cqtest::UsbHost host(path);
    ASSERT_TRUE(host.isOpen());
    host.command(37, 0);
    cqtest::Bytes inquiry = host.read(46);
    ASSERT_EQ(inquiry.size(), 46u);
    // The model starts at byte 16 and must be followed by a zero byte, since this string
    // constructor reads up to one.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&inquiry[16])), "TORVEN");
    EXPECT_EQ(host.status(), "cqsim 1 bus=on mode=app docs=3 err=0x0000");

    std::string out;
    // One command 37 has already been sent, so the wait must be met within its 2 seconds and end
    // with code 0.
    EXPECT_EQ(ctl({"wait", "command", "37", "1", "timeout=2000"}, out), 0) << out;
    EXPECT_EQ(ctl({"counters"}, out), 0);
    EXPECT_NE(out.find("command.37=1\n"), std::string::npos) << out;
    // The reply carries the fault's number, 1, and faults-pending lists it under that number. No
    // command 37 follows, so the fault stays pending and does not touch the commands below.
    EXPECT_EQ(ctl({"fault", "op=37", ":", "noreply"}, out), 0);
    EXPECT_EQ(out, "OK 1\n");
    EXPECT_EQ(ctl({"faults-pending"}, out), 0);
    EXPECT_EQ(out, "OK\n1: op=37 : noreply\n");
    // Both words replace the device's own status and reach the host high byte first: 0x8022 and
    // 0x8000 arrive as 80 22 80 00.
    EXPECT_EQ(ctl({"status-override", "0x8022", "0x8000"}, out), 0);
    host.command(2, 0);
    EXPECT_EQ(host.read(4), (cqtest::Bytes{0x80, 0x22, 0x80, 0x00}));
    // No command 99 is sent, so the wait has to run out. A timeout and an unknown verb both end
    // ctl with code 1.
    EXPECT_EQ(ctl({"wait", "command", "99", "timeout=300"}, out), 1);
    EXPECT_EQ(out, "ERR timeout\n");
    EXPECT_EQ(ctl({"frobnicate"}, out), 1);
    EXPECT_EQ(ctl({"log", "since=0", "op=37"}, out), 0);
    EXPECT_NE(out.find("op=37 Inquiry par=0 len=4 -> reply 46"), std::string::npos) << out;
    // With -1 the device stays away until it is told to return, so the missing folder can be
    // checked without a race.
    EXPECT_EQ(ctl({"leave-bus", "-1"}, out), 0);
    EXPECT_EQ(ctl({"wait", "off-bus"}, out), 0);
    struct stat st;
    EXPECT_NE(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(ctl({"return"}, out), 0);
    EXPECT_EQ(::stat((path + "/PIPE00").c_str(), &st), 0);

    EXPECT_EQ(ctl({"quit"}, out), 0);
    EXPECT_EQ(sim.wait(), 0);
    EXPECT_NE(::stat(path.c_str(), &st), 0) << "the folder goes with the simulator";
    EXPECT_NE(::stat(control().c_str(), &st), 0);
    // Read after the child has ended, so that everything it logged is in the file. The interface
    // folder and the socket are gone by then, but the log remains.
    std::string log = dir.read("traffic.log");
    EXPECT_NE(log.find("op=37 Inquiry"), std::string::npos) << log;
    EXPECT_NE(log.find("bus leave"), std::string::npos);
}

TEST_F(ProgramTest, DocumentsFedThroughTheProgram) {
    // A picture named relative to the stack file, and a document added through the control socket.
    dir.write("front.pgm", "P5\n300 420\n255\n" + std::string(300 * 420, '\x64'));
    // The picture name carries no folder, so it is looked up beside the stack file, not in the
    // directory the test runs in.
    dir.write("stack.ini", "[Timing]\nCodeLineMs=0\nDecoMs=0\nEndorseMs=0\nImageMs=0\nPocketMs=0\n"
                           "[Doc1]\nWidthMM=38.1\nHeightMM=53.34\nFront=file:front.pgm\n");
    cqtest::Child sim({cqsim, "--root", dir.path(), "--ready", "--stack", dir.file("stack.ini")});
    std::string path, ready;
    ASSERT_TRUE(sim.readLine(path));
    ASSERT_TRUE(sim.readLine(ready));
    std::string out;
    // The argument passes backslash and n as two characters, which the program turns into line
    // ends. The reply counts one document from the stack plus this badge.
    EXPECT_EQ(ctl({"add-docs", "[Doc1]\\nKind=badge\\nBadge1=B"}, out), 0) << out;
    EXPECT_EQ(out, "OK 2\n");
    cqtest::UsbHost host(path);
    ASSERT_TRUE(host.isOpen());
    cqtest::Bytes packet(108, 0);
    packet[7] = 0xA4; // front height 420
    packet[15] = packet[16] = packet[17] = packet[18] = 200;
    packet[26] = 20;
    // The packet goes first, then the start; each of these commands answers with its own number
    // and 6.
    host.command(10, 0, packet);
    EXPECT_EQ(host.read(2), (cqtest::Bytes{10, 6}));
    host.command(1, 0);
    EXPECT_EQ(host.read(2), (cqtest::Bytes{1, 6}));
    // The image is read after the document has reached its pocket, so that it is complete by then.
    EXPECT_EQ(ctl({"wait", "pocketed", "1", "timeout=5000"}, out), 0) << out;
    host.command(3, 1, cqtest::be32(100 * 420));
    EXPECT_EQ(host.read(2), (cqtest::Bytes{3, 6}));
    // Command 36 announces how many bytes the bulk read will take. The picture has one flat value,
    // so four bytes of 0x64 show that it was loaded, wherever in the picture they lie.
    host.command(36, 0, cqtest::be32(4));
    EXPECT_EQ(host.bulk(4), cqtest::Bytes(4, 0x64)) << "the picture the stack named";
    EXPECT_EQ(ctl({"documents"}, out), 0);
    // A match at position 0 is a prefix test, needed because the time after t0= differs from run
    // to run. The count is 1 because the badge has not been fed.
    EXPECT_EQ(out.rfind("OK 1\ndoc 1 pocket=0 pocketed t0=", 0), 0u) << out;
    EXPECT_NE(out.find(" fed="), std::string::npos) << out;
    EXPECT_EQ(ctl({"quit"}, out), 0);
    EXPECT_EQ(sim.wait(), 0);
}

// Here 0 is success, 2 a bad option, configuration or stack, and 3 a socket nobody serves or a
// root already in use. A refused control verb gives 1, as ServesUntilToldToQuit shows.
TEST_F(ProgramTest, ExitCodes) {
    std::string out;
    EXPECT_EQ(cqtest::runProgram({cqsim, "--help"}, out), 0);
    EXPECT_NE(out.find("usage: cqsim"), std::string::npos);
    EXPECT_NE(out.find("cqsim ctl SOCKET VERB"), std::string::npos);
    EXPECT_EQ(cqtest::runProgram({cqsim, "--flavour", "usb3"}, out), 2);
    dir.write("bad.ini", "[Device]\nBoardType=eleven\n");
    EXPECT_EQ(cqtest::runProgram({cqsim, "--root", dir.path(), "--config", dir.file("bad.ini")}, out), 2);
    EXPECT_EQ(cqtest::runProgram({cqsim, "--root", dir.path(), "--stack", dir.file("missing.ini")}, out), 2);
    // This has to come before the first child is started, since that child would serve the same
    // socket path.
    EXPECT_EQ(ctl({"counters"}, out), 3) << "nobody serves the control socket";

    cqtest::Child first({cqsim, "--root", dir.path(), "--ready"});
    std::string line;
    // Path and READY are both read before the second start; otherwise the two programs could race
    // for the root.
    ASSERT_TRUE(first.readLine(line));
    ASSERT_TRUE(first.readLine(line));
    EXPECT_EQ(cqtest::runProgram({cqsim, "--root", dir.path()}, out), 3) << "root busy";
    first.terminate();
    EXPECT_EQ(first.wait(), 0) << "SIGTERM ends it cleanly";
}

// The sample batch in the feeder, and a traffic log too long for one reply, read in parts.
TEST_F(ProgramTest, TheSampleBatchAndALogInParts) {
    std::string out;
    EXPECT_EQ(cqtest::runProgram({cqsim, "--root", dir.path(), "--sample", "--stack", "x.ini"}, out), 2);
    cqtest::Child sim({cqsim, "--root", dir.path(), "--ready", "--sample"});
    std::string path, line;
    ASSERT_TRUE(sim.readLine(path));
    ASSERT_TRUE(sim.readLine(line));
    cqtest::UsbHost host(path);
    for (int i = 0; i < 3000; ++i) {
        host.command(2, 0);
        const cqtest::Bytes status = host.read(4);
        ASSERT_EQ(status.size(), 4u) << i;
        if (i == 0) EXPECT_EQ(status[1] & 1, 1) << "the cheques in the feeder";
    }
    uint64_t since = 0, records = 0, parts = 0;
    // Each pass asks for the records from since on. A part that is not the last carries a note
    // with the number to go on from, which becomes the next since; without the note the loop
    // stops.
    for (bool more = true; more; ++parts) {
        ASSERT_EQ(ctl({"log", "since=" + std::to_string(since), "op=2"}, out), 0);
        EXPECT_LE(out.size(), 200001u);
        EXPECT_EQ(out.find("(cut)"), std::string::npos);
        const size_t at = out.find("(more: since=");
        more = at != std::string::npos;
        // A record starts on a new line with # and its sequence number, so p + 2 is the first
        // digit. The bound keeps the search before the note; when there is none, at is npos and
        // the whole part is searched.
        for (size_t p = out.find("\n#"); p != std::string::npos && p < at; p = out.find("\n#", p + 1)) {
            const uint64_t seq = std::stoull(out.substr(p + 2));
            EXPECT_GE(seq, since) << "each part goes on from where the last ended";
            ++records;
        }
        // 13 is the length of the text searched for above, so the number starts there; stoull
        // stops at the first character that is no digit.
        if (more) since = std::stoull(out.substr(at + 13));
    }
    // Exactly the number of commands sent: a lower count would mean records lost between parts, a
    // higher one records repeated.
    EXPECT_EQ(records, 3000u);
    EXPECT_GT(parts, 1u);
    EXPECT_EQ(ctl({"quit"}, out), 0);
    EXPECT_EQ(sim.wait(), 0);
}

TEST_F(ProgramTest, NtFourFlavourAndBoth) {
    cqtest::Child sim({cqsim, "--root", dir.path(), "--ready", "--flavour", "nt4"});
    std::string path, line;
    ASSERT_TRUE(sim.readLine(path));
    ASSERT_TRUE(sim.readLine(line));
    // In this flavour the folder has a fixed name under the root instead of one built by
    // interfaceFolderName.
    EXPECT_EQ(path, dir.path() + "/kovausb0");
    std::string out;
    EXPECT_EQ(ctl({"interface"}, out), 0);
    EXPECT_EQ(out, "OK " + path + "\n");
    EXPECT_EQ(ctl({"quit"}, out), 0);
    EXPECT_EQ(sim.wait(), 0);
}

} // namespace
