// cqscan as a user runs it: a batch from the simulator's feeder through the front library and the device
// library, with the code lines printed and the image files written.
#include "cqscanFixture.h"
#include "processes.h"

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
    return cqtest::identify(file, "%m %w %h %C");
}

class Cqscan : public cqtest::CqscanFixture {
  protected:
    std::string stackText() override {
        return "[Stack]\nCount=3\n[Defaults]\nCodeLine=<123456789<\nFont=E13B\n";
    }
    void SetUp() override {
        CqscanFixture::SetUp();
        if (HasFatalFailure()) return;
        images = root() + "/images";
        fs::create_directory(images);
    }
    // The legacy scan parameters carry the front-green record's resolution as the back's, which the
    // legacy set-up leaves at 0; the simulator notes it in every parameter block (and, on camera models,
    // the band reads at IMAGE_DECO_READY that find no band, in either image mode).
    void acceptLegacyWarnings() {
        cqsim::Counters c = sim().counters();
        for (const char* kind : {"band", "packet"}) expectWarnings(kind, c.warnings[kind]);
    }
    std::string images;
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

TEST_F(Cqscan, LegacyImageModeWritesColourAndSecondImages) {
    // The front library maps side codes to the new image mode: the device library is driven directly.
    ASSERT_EQ(scan({"--library", "cqdevstd", "--images", images, "--legacy", "--second", "tiff"}), 0) << output;
    EXPECT_EQ(countOf(output, " done\n"), 3) << output;
    for (int document = 1; document <= 3; ++document)
        for (const char* side : {"fr", "ba"}) {
            char name[32];
            std::snprintf(name, sizeof name, "/%s%04d.BMP", side, document);
            EXPECT_NE(output.find("image " + std::to_string(document) + " " + images + name + "\n"), std::string::npos)
                << output;
            EXPECT_EQ(identify(images + name), "BMP3 1428 832 None") << name;
        }
    const std::string log = cqtest::readFile(root() + "/default.log");
    EXPECT_EQ(log.find("EP\t"), std::string::npos) << log;
    // Grey second images at 100 dpi: half the colour image's width and height.
    for (const char* name : {"/fs0001.TIF", "/bs0003.TIF"}) EXPECT_EQ(identify(images + name), "TIFF 714 416 None") << name;
    acceptLegacyWarnings();
}

TEST_F(Cqscan, LegacyImagesCutToTheDocument) {
    ASSERT_EQ(scan({"--library", "cqdevstd", "--images", images, "--legacy", "--cut", "--format", "jpeg",
                    "--sides", "front"}),
              0)
        << output;
    EXPECT_EQ(countOf(output, " done\n"), 3) << output;
    std::istringstream size(identify(images + "/fr0002.JPG"));
    std::string format;
    int width = 0, height = 0;
    size >> format >> width >> height;
    EXPECT_EQ(format, "JPEG");
    EXPECT_GT(width, 600);
    EXPECT_LT(width, 1428) << "the track before and after the document is cut off";
    EXPECT_GT(height, 300);
    EXPECT_LT(height, 832) << "and the track above it";
    acceptLegacyWarnings();
}

class CqscanCamera : public Cqscan {
    cqsim::SimConfig simConfig() override {
        cqsim::SimConfig c;
        c.configText = "[Device]\nPreset=ocrcam\nModel=BRIVAN\n";
        return c;
    }
};

TEST_F(CqscanCamera, LegacyImagesFromLineTriplets) {
    ASSERT_EQ(scan({"--library", "cqdevstd", "--images", images, "--legacy", "--format", "bmp", "--read-mode", "0"}), 0)
        << output;
    EXPECT_EQ(countOf(output, " done\n"), 3) << output;
    for (const char* name : {"/fr0001.BMP", "/ba0003.BMP"}) EXPECT_EQ(identify(images + name).substr(0, 5), "BMP3 ") << name;
    EXPECT_EQ(identify(images + "/fr0002.BMP"), "BMP3 1200 832 None") << "a third of the scan lines, three pixels each";
    acceptLegacyWarnings();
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

// Images that cannot be written end the batch with the scanner's error, and the program still leaves
// cleanly while the run winds down (a crash or a sanitizer report would change the exit status).
TEST_F(Cqscan, AnUnwritableImageFolderEndsTheBatchCleanly) {
    dir().write("not-a-folder", "");
    EXPECT_EQ(scan({"--images", root() + "/not-a-folder"}), 1) << output;
    EXPECT_NE(output.find("error 2048"), std::string::npos) << output;
    allowPendingFaults();
}

// No scanner on the bus: the built-in batch runs on a simulated scanner the program starts itself.
class CqscanWithoutScanner : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("CQ_DEVICE_ROOT", (dir.path() + "/bus").c_str(), 1);
        ::setenv("TMPDIR", dir.path().c_str(), 1);
        ::setenv("CQ_INI_FOLDER", dir.path().c_str(), 1);
        fs::create_directory(dir.path() + "/bus");
    }
    void TearDown() override {
        ::unsetenv("CQ_DEVICE_ROOT");
        ::unsetenv("TMPDIR");
        ::unsetenv("CQ_INI_FOLDER");
    }
    int scan(std::vector<std::string> args) {
        args.insert(args.begin(), cqtest::programPath("cqscan"));
        return cqtest::runProgram(args, output, 120000);
    }
    cqtest::TempDir dir;
    std::string output;
};

TEST_F(CqscanWithoutScanner, ScansTheBuiltInBatch) {
    ASSERT_EQ(scan({"--images", dir.path() + "/images"}), 0) << output;
    for (int d = 1; d <= 5; ++d) {
        char line[64];
        std::snprintf(line, sizeof line, "codeline <%04d<:100200300:123456789%d<\n", d, d - 1);
        EXPECT_EQ(countOf(output, line), 1) << line << output;
        std::snprintf(line, sizeof line, "/images/fr%04d.BMP", d);
        EXPECT_TRUE(fs::exists(dir.path() + line)) << line;
    }
    EXPECT_NE(output.find("all done 5\n"), std::string::npos) << output;
    EXPECT_TRUE(fs::is_empty(dir.path() + "/bus")) << "the simulated scanner left the bus";
}

TEST_F(CqscanWithoutScanner, WithoutTheSimulatorItFails) {
    EXPECT_EQ(scan({"--no-simulator"}), 2) << output;
    EXPECT_EQ(countOf(output, "codeline "), 0) << output;
}

TEST_F(Cqscan, UsageErrors) {
    for (std::vector<std::string> args : {std::vector<std::string>{"--format", "gif"}, {"--sides", "top"},
                                          {"--read-mode", "x1"}, {"--images"}, {"--unknown"}}) {
        EXPECT_EQ(scan(args), 2) << args[0];
    }
}

} // namespace
