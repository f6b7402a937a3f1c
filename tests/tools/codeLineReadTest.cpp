// Code lines printed on the simulator's documents, read back through cqscan, the front library, the
// device library and its decoders, in each read mode the scanner serves.
#include "processes.h"
#include "simFixture.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

class CodeLineRead : public cqtest::SimFixture {
  protected:
    int timeScale() override { return 2; }
    void SetUp() override {
        SimFixture::SetUp();
        if (HasFatalFailure()) return;
        ::setenv("TMPDIR", root().c_str(), 1);
        ::setenv("CQ_INI_FOLDER", root().c_str(), 1);
        dir().write("cqapi.ini", "[GENERAL]\nTRACELEVEL=3\n");
    }
    void TearDown() override {
        SimFixture::TearDown();
        ::unsetenv("CQ_INI_FOLDER");
        ::unsetenv("TMPDIR");
    }
    // The code lines cqscan printed for a batch of the stack in a read mode.
    std::vector<std::string> read(const std::string& stack, int readMode, std::vector<std::string> extra = {}) {
        sim().loadStackText(stack);
        std::vector<std::string> args{cqtest::programPath("cqscan"), "--read-mode", std::to_string(readMode)};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(cqtest::runProgram(args, output, 120000), 0) << output;
        std::vector<std::string> lines;
        std::istringstream in(output);
        for (std::string l; std::getline(in, l);)
            if (l.rfind("codeline ", 0) == 0) lines.push_back(l.substr(9));
        return lines;
    }
    std::string output;
};

// The scanner's own line has rejects; the device library reads the head's waveform itself.
TEST_F(CodeLineRead, MagneticCmc7FromTheWaveform) {
    auto lines = read("[Device]\nPreset=micr\n[Defaults]\nFont=CMC7\n"
                      "[Doc1]\nCodeLine=<1234567< 0011223344#\nDeviceCodeLine=<12?4567< 00112?3344#\n"
                      "[Doc2]\nCodeLine=>98765+ 55-66\nDeviceCodeLine=\n"
                      "[Doc3]\nCodeLine=<24680<\nDeviceCodeLine=<2?680<\nWaveform.Fault=missing@3\n",
                      1);
    EXPECT_EQ(lines, (std::vector<std::string>{"<1234567< 0011223344#", ">98765+ 55-66", "<2?680<"})) << output;
}

// An OCR-camera scanner that leaves optical reading to the host: the front image's bottom band goes to the
// optical engine on the processing thread.
TEST_F(CodeLineRead, OpticalFromTheFrontImage) {
    std::filesystem::create_directory(root() + "/images");
    auto lines = read("[Device]\nPreset=ocrcam\nCapabilities=0x51100\n[Defaults]\nFont=OCRB\n"
                      "[Doc1]\nCodeLine=<1234567< 0011:223344#\n[Doc2]\nCodeLine=ABC 987/65\n",
                      0x4, {"--images", root() + "/images", "--sides", "front"});
    EXPECT_EQ(lines, (std::vector<std::string>{"<1234567< 0011:223344#", "ABC 987/65"})) << output;
}

// An OCR-camera scanner that reads optically itself: the host decodes the barcode in the camera's band at
// IMAGE_DECO_READY, which this scanner shows with CODE_LINE_READY.
TEST_F(CodeLineRead, BarcodeFromTheCameraBand) {
    auto lines = read("[Device]\nPreset=ocrcam\n[Timing]\nCodeLineMs=300\nDecoMs=300\n"
                      "[Doc1]\nBarcode1=Code128:Cheque 42@20\n[Doc2]\nBarcode1=Code39:CQ-39 $5@30\n"
                      "[Doc3]\nBarcode1=I2of5:0012345678@40\n",
                      0x80);
    EXPECT_EQ(lines, (std::vector<std::string>{"Cheque 42", "CQ-39 $5", "0012345678"})) << output;
}

// The same camera scanner with optical reading on: the glyphs in the camera's band.
TEST_F(CodeLineRead, OpticalFromTheCameraBand) {
    auto lines = read("[Device]\nPreset=ocrcam\n[Timing]\nCodeLineMs=300\nDecoMs=300\n[Defaults]\nFont=OCRB\n"
                      "[Doc1]\nCodeLine=<0001<:100200300:1234567890<\nDeviceCodeLine=\n",
                      0x4);
    EXPECT_EQ(lines, (std::vector<std::string>{"<0001<:100200300:1234567890<"})) << output;
}

// A scanner without the camera: the host reads the code-line window (command 38) at IMAGE_DECO_READY and
// its optical engine reads the glyphs there.
TEST_F(CodeLineRead, OpticalFromTheCodeLineWindow) {
    auto lines = read("[Device]\nPreset=micr\n[Timing]\nCodeLineMs=300\nDecoMs=300\n[Defaults]\nFont=OCRA\n"
                      "[Doc1]\nCodeLine=<0001<:100200300:1234567890<\nDeviceCodeLine=<0001<:1?0\n"
                      "[Doc2]\nCodeLine=AB-12 *34* ;.=\n",
                      0x2);
    EXPECT_EQ(lines, (std::vector<std::string>{"<0001<:100200300:1234567890<", "AB-12 *34* ;.="})) << output;
}

// E13B re-decoding: the scanner's line with rejects, the glyphs' positions of command 66 and the code-line
// window go to the outside re-decoder, which fills the rejects from the window.
TEST_F(CodeLineRead, MagneticE13BRedecodedFromTheWindow) {
    auto lines = read("[Device]\nPreset=micr\n[Timing]\nCodeLineMs=300\nDecoMs=300\n[Defaults]\nFont=E13B\n"
                      "[Doc1]\nCodeLine=<0001<:100200300:1234567890<\n"
                      "DeviceCodeLine=<0001<:1002?0300:12345?7890<\n",
                      3072);
    EXPECT_EQ(lines, (std::vector<std::string>{"<0001<:100200300:1234567890<"})) << output;
}

} // namespace
