// cqbranch, as a branch client runs it: no scanner on the bus, so it reads a stack on a simulated
// scanner of its own through cqctl.Comunica.
#include "processes.h"
#include "tempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// gtest builds the fixture anew for each test, so cqbranch starts in a new temporary folder every
// time; only the environment variables would outlive a test, which is why TearDown removes them.
class Cqbranch : public ::testing::Test {
  protected:
    void SetUp() override {
        // An empty device root: no scanner is present.
        ::setenv("CQ_DEVICE_ROOT", dir.file("bus").c_str(), 1);
        ::setenv("TMPDIR", dir.path().c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("CQ_DEVICE_ROOT");
        ::unsetenv("TMPDIR");
    }
    // The program and --folder go in front, so a test passes just the options it is about. The
    // result is the exit status, which the tests below expect to be 0 for a batch without errors,
    // 1 when cheques had errors and 2 when the run could not be made.
    int run(std::vector<std::string> args) {
        args.insert(args.begin(), {cqtest::programPath("cqbranch"), "--folder", dir.file("branch")});
        return cqtest::runProgram(args, output, 180000);
    }
    std::vector<std::string> lines(const std::string& prefix) const {
        std::vector<std::string> out;
        std::istringstream in(output);
        for (std::string l; std::getline(in, l);)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    cqtest::TempDir dir;
    std::string output;
};

TEST_F(Cqbranch, ReadsTheSampleChequesWithTheirFieldsAndImages) {
    ASSERT_EQ(run({}), 0) << output;
    std::vector<std::string> cheques = lines("cheque ");
    ASSERT_EQ(cheques.size(), 5u) << output;
    EXPECT_EQ(cheques[0], "cheque 1: NumDoc=0004001 Entidad=0049 Oficina=1001 Cuenta=0123456781 Importe=123.45 "
                          "TipoDoc=0010 FechaVto=31/12/2026");
    std::vector<std::string> images = lines("  image ");
    // Two images for each of the 5 cheques.
    ASSERT_EQ(images.size(), 10u) << output;
    for (const std::string& line : images) {
        // The prefix with its two leading spaces is 8 characters long, so the rest of the line is
        // the file's path.
        std::string file = line.substr(8);
        EXPECT_TRUE(std::regex_search(file, std::regex("/(ANV|REV)0049000400[1-5]\\.JPG$"))) << file;
        // %m is the file format and %x the horizontal resolution, so this checks the density
        // stored in the JPEG as well.
        EXPECT_EQ(cqtest::identify(file, "%m %x"), "JPEG 200") << file;
    }
    EXPECT_NE(output.find("reader on"), std::string::npos);
    EXPECT_NE(output.find("5 cheques, 0 with errors"), std::string::npos);
    EXPECT_TRUE(cqtest::fileExists(dir.file("branch/Config.ini")));
    EXPECT_TRUE(cqtest::fileExists(dir.file("branch/registry.ini")));
}

TEST_F(Cqbranch, ReportsAJamAndAnUnreadableChequeAndHowEachWasHandled) {
    // Documents 1 and 4 are good and frame the two faults: 2 jams in the track, and 3 has a reject
    // in the scanner's line and also a damaged waveform, so that decoding the waveform does not
    // rescue it.
    dir.write("stack.ini", "[Device]\nPreset=micr\n[Defaults]\nFont=CMC7\n"
                           "[Doc1]\nCodeLine=+0000001#0049+1234#5678901234-1234>000012345+311299>\n"
                           "[Doc2]\nCodeLine=+0000002#0049+1234#5678901234-1234>000012345+311299>\nJam=track@350\n"
                           "[Doc3]\nCodeLine=+0000003#0049+1234#5678901234-1234>000012345+311299>\n"
                           "DeviceCodeLine=+00?0003#0049+1234#5678901234-1234>000012345+311299>\n"
                           "Waveform.Fault=missing@3\n"
                           "[Doc4]\nCodeLine=+0000004#0049+1234#5678901234-1234>000012345+311299>\n");
    EXPECT_EQ(run({"--stack", dir.file("stack.ini")}), 1) << output;
    EXPECT_NE(output.find("message box [Lectora de Cheques] Error: 1024 - Atasco en zona de transmisión. "
                          "Inténtelo de nuevo. -> OK\n  handled by the component: the reader reset, the track "
                          "cleared, reading goes on"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("unreadable code line, error images 1\n  Error: 99 - No se ha recogido ningún dato"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("reading is held back: the settings form resumes it"), std::string::npos) << output;
    std::vector<std::string> cheques = lines("cheque ");
    // Four documents give three cheque lines, and the third carries document 4's number: the
    // numbering counts the cheques reported, not the documents fed.
    ASSERT_EQ(cheques.size(), 3u) << output;
    EXPECT_EQ(cheques[2].substr(0, 25), "cheque 3: NumDoc=0000004 ") << "the cheque after them still comes";
    EXPECT_NE(output.find("ERRANV1.JPG"), std::string::npos) << output;
    EXPECT_NE(output.find("3 cheques, 2 with errors"), std::string::npos) << output;
}

TEST_F(Cqbranch, WithoutAScannerAndWithoutTheSimulatorItSaysSo) {
    // The device root is empty and the simulator is ruled out, so there is nothing to read from;
    // --count without a value ends with the same status.
    EXPECT_EQ(run({"--no-simulator", "--timeout", "100"}), 2) << output;
    EXPECT_EQ(run({"--count"}), 2);
}

} // namespace
