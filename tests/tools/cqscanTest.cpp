// cqscan as a user runs it: a batch from the simulator's feeder through the front library and the device
// library, with the code lines printed and the image files written.
#include "cqscanFixture.h"
#include "processes.h"
#include "tiffFile.h"

#include <algorithm>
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

// The images are named in the code-line callback, as an application names them after the document it
// reads, so the front library's wrapper has its two names at once and holds nothing.
TEST_F(Cqscan, NamesTheImagesInTheCodeLineCallback) {
    ASSERT_EQ(scan({"--images", images}), 0) << output;
    const std::string log = cqtest::readFile(root() + "/CQAPI.LOG");
    EXPECT_EQ(countOf(log, "CC cqsImageNameFormat\n"), 2 * 3) << "both sides named for each document\n" << log;
    EXPECT_TRUE(fs::exists(images + "/fr0003.BMP") && fs::exists(images + "/ba0003.BMP"));
}

// A 1-bit picture read back through libtiff against the grey image of the same side: the share of the
// document's ink (grey below 100) that is black, of its paper (above 190) that is white, and how much ink
// there is. Only rows that are mostly paper count, so the track above the document stays out.
struct BitonalMatch {
    double inkBlack = 0, paperWhite = 0;
    long ink = 0;
};

BitonalMatch compareBitonal(const std::string& greyFile, const std::string& bitsFile) {
    BitonalMatch m;
    cqtest::TiffFile grey(greyFile), bits(bitsFile);
    if (!grey.tif || !bits.tif) return m;
    const uint32_t w = grey.u32(TIFFTAG_IMAGEWIDTH), h = grey.u32(TIFFTAG_IMAGELENGTH);
    EXPECT_EQ(bits.u32(TIFFTAG_IMAGEWIDTH), w);
    EXPECT_EQ(bits.u32(TIFFTAG_IMAGELENGTH), h);
    EXPECT_EQ(bits.u16(TIFFTAG_BITSPERSAMPLE), 1);
    const std::vector<uint8_t> g = grey.rows(), b = bits.rows();
    const size_t stride = (w + 7) / 8;
    if (g.size() != size_t(w) * h || b.size() != stride * h) return m;
    const bool oneIsBlack = bits.u16(TIFFTAG_PHOTOMETRIC) == PHOTOMETRIC_MINISWHITE;
    long inkBlack = 0, paper = 0, paperWhite = 0;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = &g[size_t(y) * w];
        if (std::count_if(row, row + w, [](uint8_t v) { return v > 150; }) < long(w / 2)) continue;
        for (uint32_t x = 0; x < w; ++x) {
            const bool bit = b[y * stride + x / 8] >> (7 - x % 8) & 1, black = bit == oneIsBlack;
            if (row[x] < 100) ++m.ink, inkBlack += black;
            if (row[x] > 190) ++paper, paperWhite += !black;
        }
    }
    m.inkBlack = m.ink ? double(inkBlack) / double(m.ink) : 0;
    m.paperWhite = paper ? double(paperWhite) / double(paper) : 0;
    return m;
}

// An application that never sets up the binarisation gets the library's: its G4 second images hold
// the document, black where the picture has ink and white on the paper.
TEST_F(Cqscan, AG4SecondImageWithoutBinarisationSetUpHoldsTheDocument) {
    ASSERT_EQ(scan({"--images", images, "--format", "tiff", "--second", "g4"}), 0) << output;
    for (const char* side : {"f", "b"})
        for (int document = 1; document <= 3; ++document) {
            char grey[32], bits[32];
            std::snprintf(grey, sizeof grey, "/%s%04d.TIF", *side == 'f' ? "fr" : "ba", document);
            std::snprintf(bits, sizeof bits, "/%ss%04d.TIF", side, document);
            SCOPED_TRACE(bits);
            EXPECT_EQ(identify(images + bits), "TIFF 1200 832 Group4");
            const BitonalMatch m = compareBitonal(images + grey, images + bits);
            EXPECT_GT(m.ink, 2000) << "the cheque's print and writing";
            EXPECT_GT(m.inkBlack, 0.97);
            EXPECT_GT(m.paperWhite, 0.99);
        }
}

// What a counter application sets reaches the images: the binarisation, the JPEG quality, a second
// image's resolution above the main image's.
TEST_F(Cqscan, TheImageSettingsReachTheImages) {
    const struct {
        std::vector<std::string> args;
        double inkBlackAbove, paperWhiteBelow; // of the bitonal second image
    } binarisations[] = {
        {{"--binarize", "0,250"}, 0.99, 0.05}, // a fixed threshold above the paper: all black
        {{"--binarize", "0,5"}, -1, 1.01},     // below the ink: next to nothing
        {{"--binarize", "2"}, 0.9, 1.01},      // the adaptive method with the library's parameter
    };
    for (const auto& c : binarisations) {
        SCOPED_TRACE(c.args[1]);
        const std::string folder = images + "/b" + std::to_string(&c - binarisations);
        std::vector<std::string> args = {"--images", folder, "--format", "tiff", "--second", "bitonal", "--sides", "front"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        sim().addDocuments("[Doc1]\nCodeLine=<1<\n");
        ASSERT_EQ(scan(args), 0) << output;
        const BitonalMatch m = compareBitonal(folder + "/fr0001.TIF", folder + "/fs0001.TIF");
        EXPECT_GT(m.inkBlack, c.inkBlackAbove);
        EXPECT_LT(m.paperWhite, c.paperWhiteBelow);
        if (c.args[1] == "0,5") EXPECT_LT(m.inkBlack, 0.05);
    }
    for (const char* quality : {"20", "90"}) {
        sim().addDocuments("[Doc1]\nCodeLine=<1<\n");
        const std::string folder = images + "/q" + quality;
        ASSERT_EQ(scan({"--images", folder, "--format", "jpeg", "--quality", quality, "--sides", "front"}), 0) << output;
        EXPECT_EQ(cqtest::identify(folder + "/fr0001.JPG", "%Q"), quality);
    }
    sim().addDocuments("[Doc1]\nCodeLine=<1<\n");
    ASSERT_EQ(scan({"--images", images, "--resolution", "100", "--second", "g4", "--second-resolution", "200",
                    "--sides", "front"}),
              0)
        << output;
    EXPECT_EQ(identify(images + "/fr0001.BMP"), "BMP3 600 416 None") << "the main image made from the second's scan";
    EXPECT_EQ(identify(images + "/fs0001.TIF"), "TIFF 1200 832 Group4");
}

TEST_F(Cqscan, ACountLeavesTheRestInTheFeeder) {
    ASSERT_EQ(scan({"--count", "2", "--images", images}), 0) << output;
    EXPECT_EQ(countOf(output, " done\n"), 2) << output;
    EXPECT_NE(output.find("all done 2\n"), std::string::npos) << output;
    EXPECT_EQ(sim().feederCount(), 1);
    // Without images nothing tells the end of the run but the run's stop.
    sim().addDocuments("[Doc1]\nCodeLine=<1<\n[Doc2]\nCodeLine=<2<\n");
    ASSERT_EQ(scan({"--count", "2"}), 0) << output;
    EXPECT_EQ(countOf(output, "codeline "), 2) << output;
    EXPECT_EQ(sim().feederCount(), 1);
}

// A pocket that fills during the batch: its warning, then the pocket's error ends the batch; the next
// batch does not start, for the same reason. The warning is seen by a start: from the second cheque in the
// pocket to the fourth, so that the starts of the fourth and the fifth cheque see it however late the host
// is (when one start could see it, a slow host met the full pocket instead).
class CqscanSmallPocket : public Cqscan {
    cqsim::SimConfig simConfig() override {
        cqsim::SimConfig c;
        c.configText = "[Device]\nPocketLimit1=5\nWarnMargin=3\n";
        return c;
    }
    std::string stackText() override { return "[Stack]\nCount=8\n[Defaults]\nCodeLine=<123456789<\n"; }
};

TEST_F(CqscanSmallPocket, AFullPocketIsReportedAsThePocketsError) {
    EXPECT_EQ(scan({"--images", images}), 1) << output;
    EXPECT_EQ(countOf(output, "warning 8 Warning - Pocket 1 almost full\n"), 1) << output;
    EXPECT_GE(countOf(output, "error 64 *** Sorter Pocket 1 full ***\n"), 1) << output;
    EXPECT_EQ(countOf(output, "error "), countOf(output, "error 64 ")) << "nothing but the pocket's error\n" << output;
    // The document in the track when the fifth filled the pocket may still go in.
    const int fed = int(sim().counters().documentsFed);
    EXPECT_TRUE(fed == 5 || fed == 6) << fed;
    EXPECT_EQ(countOf(output, " done\n"), fed) << output;
    EXPECT_NE(output.find("all done " + std::to_string(fed) + "\n"), std::string::npos) << output;
    EXPECT_EQ(scan({"--images", images}), 1) << output;
    EXPECT_EQ(output, "error 64 *** Sorter Pocket 1 full ***\n") << "the start refused for the pocket";
    EXPECT_EQ(int(sim().counters().documentsFed), fed);
    sim().emptyPocket(1);
    EXPECT_EQ(scan({"--images", images}), 0) << output;
    EXPECT_EQ(countOf(output, " done\n"), 8 - fed) << "an emptied pocket takes the rest\n" << output;
    // The scanner refuses a start into the pocket when it filled after the status the host used.
    const uint64_t refused = sim().counters().refusals;
    EXPECT_LE(refused, 1u);
    expectRefusals(refused);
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
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--format", "gif"}, {"--sides", "top"}, {"--read-mode", "x1"}, {"--images"},
          {"--unknown"}, {"--quality", "0"}, {"--binarize", "3"}, {"--binarize", "1,x"}, {"--count", "0"},
          {"--second-resolution", "150"}, {"--second", "g4", "--second-resolution", "100"}}) {
        EXPECT_EQ(scan(args), 2) << args[0];
    }
    EXPECT_EQ(sim().counters().documentsFed, 0u);
}

// The help names every option and the settings a user sets to run it.
TEST_F(Cqscan, TheHelpNamesTheOptionsAndTheSettings) {
    ASSERT_EQ(scan({"--help"}), 0);
    for (const char* name : {"--library", "--images", "--format", "--resolution", "--sides", "--second ",
                             "--second-resolution", "--quality", "--binarize", "--count", "--cut", "--legacy",
                             "--read-mode", "--timeout", "--no-simulator", "CQ_DEVICE_ROOT", "CQ_SEM_PREFIX",
                             "CQ_INI_FOLDER", "TMPDIR"})
        EXPECT_NE(output.find(name), std::string::npos) << name;
}

} // namespace
