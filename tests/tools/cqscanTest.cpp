// cqscan as a user runs it: a batch from the simulator's feeder through the front library and the device
// library, with the code lines printed and the image files written.
#include "processes.h"
#include "simFixture.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// What ImageMagick reads of a file: "format width height compression".
std::string identify(const std::string& file) {
    std::string out;
    std::string command = "identify -format '%m %w %h %C' '" + file + "' 2>/dev/null";
    if (FILE* p = popen(command.c_str(), "r")) {
        std::array<char, 256> buffer{};
        while (fgets(buffer.data(), int(buffer.size()), p)) out += buffer.data();
        pclose(p);
    }
    return out;
}

class Cqscan : public cqtest::SimFixture {
  protected:
    int timeScale() override { return 2; }
    std::string stackText() override {
        return "[Stack]\nCount=3\n[Defaults]\nCodeLine=<123456789<\nFont=E13B\n";
    }
    void SetUp() override {
        SimFixture::SetUp();
        if (HasFatalFailure()) return;
        ::setenv("TMPDIR", root().c_str(), 1);
        ::setenv("CQ_INI_FOLDER", root().c_str(), 1);
        dir().write("cqapi.ini", "[GENERAL]\nTRACELEVEL=3\n");
        images = root() + "/images";
        fs::create_directory(images);
    }
    void TearDown() override {
        SimFixture::TearDown();
        ::unsetenv("CQ_INI_FOLDER");
        ::unsetenv("TMPDIR");
    }
    int scan(std::vector<std::string> args) {
        args.insert(args.begin(), cqtest::programPath("cqscan"));
        return cqtest::runProgram(args, output, 120000);
    }
    std::string images;
    std::string output;
};

TEST_F(Cqscan, ABatchThroughTheFrontLibraryWritesEveryImage) {
    ASSERT_EQ(scan({"--images", images}), 0) << output;
    EXPECT_EQ(countOf(output, "codeline <123456789<\n"), 3) << output;
    EXPECT_EQ(countOf(output, " done\n"), 3) << output;
    EXPECT_NE(output.find("all done 3\n"), std::string::npos) << output;
    for (int document = 1; document <= 3; ++document)
        for (const char* side : {"fr", "ba"}) {
            char name[32];
            std::snprintf(name, sizeof name, "/%s%04d.BMP", side, document);
            const std::string file = images + name;
            EXPECT_NE(output.find("image " + std::to_string(document) + " " + file + "\n"), std::string::npos)
                << output;
            EXPECT_EQ(identify(file), "BMP3 1200 832 None") << file;
        }
    // The front library traced the calls it forwarded.
    EXPECT_NE(cqtest::readFile(root() + "/CQAPI.LOG").find("cqStart"), std::string::npos);
}

TEST_F(Cqscan, EveryFormatGivesAFileAnIndependentReaderReads) {
    const struct {
        const char* format;
        const char* file;
        const char* identified;
    } cases[] = {
        {"bmp", "fr0001.BMP", "BMP3 1200 832 None"},
        {"tiff", "fr0001.TIF", "TIFF 1200 832 None"},
        {"g4", "fr0001.TIF", "TIFF 1200 832 Group4"},
        {"bitonal", "fr0001.TIF", "TIFF 1200 832 None"},
        {"jpeg", "fr0001.JPG", "JPEG 1200 832 JPEG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        sim().addDocuments("[Doc1]\nCodeLine=<1<\n");
        const std::string folder = images + "/" + c.format;
        fs::create_directory(folder);
        ASSERT_EQ(scan({"--images", folder, "--format", c.format, "--sides", "front"}), 0) << output;
        EXPECT_EQ(identify(folder + "/" + c.file), c.identified) << output;
        EXPECT_FALSE(fs::exists(folder + "/ba0001.TIF") || fs::exists(folder + "/ba0001.BMP"));
    }
}

TEST_F(Cqscan, TheDeviceLibraryCanBeDrivenDirectly) {
    ASSERT_EQ(scan({"--library", "cqdevstd"}), 0) << output;
    EXPECT_EQ(countOf(output, "codeline <123456789<\n"), 3) << output;
    EXPECT_EQ(countOf(output, "image "), 0) << "no images asked for";
}

class CqscanJam : public Cqscan {
    std::string stackText() override { return Cqscan::stackText() + "[Doc2]\nCodeLine=<2<\nJam=track@100\n"; }
};

TEST_F(CqscanJam, AJamEndsTheBatchWithTheScannersError) {
    EXPECT_EQ(scan({"--images", images}), 1) << output;
    EXPECT_NE(output.find("error 1024"), std::string::npos) << output;
    EXPECT_TRUE(fs::exists(images + "/fr0001.BMP")) << "the document before the jam is kept";
    allowPendingFaults();
}

// On a machine with no scanner, cqscan with no arguments scans its own sample cheques on a simulated
// scanner; told not to, it reports that no scanner answered.
TEST_F(Cqscan, WithNoScannerTheSampleBatchIsScanned) {
    const std::string none = root() + "/no-scanner";
    fs::create_directory(none);
    ::setenv("CQ_DEVICE_ROOT", none.c_str(), 1);
    const int status = scan({});
    const std::string sampled = output;
    const int refused = scan({"--no-simulator", "--timeout", "5000"});
    ::setenv("CQ_DEVICE_ROOT", root().c_str(), 1);
    ASSERT_EQ(status, 0) << sampled;
    EXPECT_NE(sampled.find("no scanner present"), std::string::npos) << sampled;
    for (int d = 1; d <= 5; ++d) {
        char line[64];
        std::snprintf(line, sizeof line, "<%04d<:100200300:123456789%d<", d, d - 1);
        EXPECT_EQ(countOf(sampled, std::string("codeline ") + line + "\n"), 1) << sampled;
        EXPECT_EQ(countOf(sampled, "document " + std::to_string(d) + " " + line + " read\n"), 1) << sampled;
    }
    EXPECT_NE(sampled.find("5 documents, 5 code lines, no error\n"), std::string::npos) << sampled;
    EXPECT_EQ(sim().counters().commands[1], 0u) << "the fixture's scanner was not used";
    EXPECT_EQ(refused, 2) << output;
    for (const auto& e : fs::directory_iterator(root()))
        EXPECT_EQ(e.path().filename().string().rfind("cqscan-", 0), std::string::npos) << "the private root is removed";
}

TEST_F(Cqscan, UsageErrors) {
    for (std::vector<std::string> args : {std::vector<std::string>{"--format", "gif"}, {"--sides", "top"},
                                          {"--read-mode", "x1"}, {"--images"}, {"--unknown"}}) {
        EXPECT_EQ(scan(args), 2) << args[0];
    }
}

} // namespace
