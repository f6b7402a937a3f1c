// Code lines printed on the simulator's documents, read back through cqscan, the front library, the
// device library and its decoders, in each read mode the scanner serves.
#include "cqscanFixture.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

class CodeLineRead : public cqtest::CqscanFixture {
  protected:
    // The code lines cqscan printed for a batch of the stack in a read mode.
    std::vector<std::string> read(const std::string& stack, int readMode, std::vector<std::string> extra = {}) {
        sim().loadStackText(stack);
        std::vector<std::string> args{"--read-mode", std::to_string(readMode)};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(scan(args), 0) << output;
        std::vector<std::string> lines;
        std::istringstream in(output);
        for (std::string l; std::getline(in, l);)
            if (l.rfind("codeline ", 0) == 0) lines.push_back(l.substr(9));
        return lines;
    }
};

using Lines = std::vector<std::string>;

// The head's waveform, decoded by the device library where the scanner's own line is empty or has rejects;
// a damaged stroke gives a reject there too.
TEST_F(CodeLineRead, MagneticCmc7FromTheWaveform) {
    auto lines = read("[Device]\nPreset=micr\n[Defaults]\nFont=CMC7\n"
                      "[Doc1]\nCodeLine=<1234567< 0011223344#\nDeviceCodeLine=<12?4567< 00112?3344#\n"
                      "[Doc2]\nCodeLine=>98765+ 55-66\nDeviceCodeLine=\n"
                      "[Doc3]\nCodeLine=<24680<\nDeviceCodeLine=<2?680<\nWaveform.Fault=missing@3\n",
                      1);
    EXPECT_EQ(lines, (Lines{"<1234567< 0011223344#", ">98765+ 55-66", "<2?680<"})) << output;
}

// E13B re-decoding: the scanner's line with rejects, the glyphs' positions of command 66 and the code-line
// window go to the outside re-decoder, which fills the rejects from the window.
TEST_F(CodeLineRead, MagneticE13BRedecodedFromTheWindow) {
    auto lines = read("[Device]\nPreset=micr\n[Timing]\nCodeLineMs=300\nDecoMs=300\n[Defaults]\nFont=E13B\n"
                      "[Doc1]\nCodeLine=<0001<:100200300:1234567890<\n"
                      "DeviceCodeLine=<0001<:1002?0300:12345?7890<\n",
                      3072);
    EXPECT_EQ(lines, (Lines{"<0001<:100200300:1234567890<"})) << output;
}

// The optical paths, each with the scanner's own line wrong or empty so that only the optical reading can
// give the printed one. The host decodes the band or window at IMAGE_DECO_READY and merges the result at
// CODE_LINE_READY, so these scanners show both at once.
TEST_F(CodeLineRead, OpticalAndBarcodeReadings) {
    const std::string images = root() + "/images";
    std::filesystem::create_directory(images);
    const struct {
        const char* path;
        const char* stack;
        int readMode;
        std::vector<std::string> extra;
        Lines expected;
    } cases[] = {
        {"code-line window of a scanner without the camera",
         "[Device]\nPreset=micr\n[Defaults]\nFont=OCRA\n"
         "[Doc1]\nCodeLine=<0001<:100200300:1234567890<\nDeviceCodeLine=<0001<:1?0\n"
         "[Doc2]\nCodeLine=AB-12 *34* ;.=\n",
         0x2,
         {},
         {"<0001<:100200300:1234567890<", "AB-12 *34* ;.="}},
        {"front image of a camera scanner that leaves optical reading to the host",
         "[Device]\nPreset=ocrcam\nCapabilities=0x51100\n[Defaults]\nFont=OCRB\n"
         "[Doc1]\nCodeLine=<1234567< 0011:223344#\n[Doc2]\nCodeLine=ABC 987/65\n",
         0x4,
         {"--images", images, "--sides", "front"},
         {"<1234567< 0011:223344#", "ABC 987/65"}},
        {"camera band of a scanner that reads optically itself",
         "[Device]\nPreset=ocrcam\n[Defaults]\nFont=OCRB\n"
         "[Doc1]\nCodeLine=<0001<:100200300:1234567890<\nDeviceCodeLine=\n",
         0x4,
         {},
         {"<0001<:100200300:1234567890<"}},
        {"barcodes in the camera band",
         "[Device]\nPreset=ocrcam\n"
         "[Doc1]\nBarcode1=Code128:Cheque 42@20\n[Doc2]\nBarcode1=Code39:CQ-39 $5@30\n"
         "[Doc3]\nBarcode1=I2of5:0012345678@40\n",
         0x80,
         {},
         {"Cheque 42", "CQ-39 $5", "0012345678"}},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A scanner of its own each: cqscan leaves the last memory source it prepared unread, which the
        // next process would replace.
        if (!first) restart(simConfig());
        first = false;
        const std::string both = "[Timing]\nCodeLineMs=300\nDecoMs=300\n";
        EXPECT_EQ(read(both + c.stack, c.readMode, c.extra), c.expected) << output;
        EXPECT_TRUE(sim().counters().warnings.empty());
    }
}

// The legacy image mode reads the code-line window through its colour window read (three planes at the
// planes' line rate, interleaved into rows taken as 8-bit), for the optical reading and for the E13B
// re-decoding.
TEST_F(CodeLineRead, CodeLineWindowInTheLegacyImageMode) {
    const struct {
        const char* path;
        const char* stack;
        int readMode;
        Lines expected;
    } cases[] = {
        {"optical reading",
         "[Defaults]\nFont=OCRA\n[Doc1]\nCodeLine=<0001<:100200300:1234567890<\nDeviceCodeLine=<0001<:1?0\n"
         "[Doc2]\nCodeLine=AB-12 *34* ;.=\n",
         0x2,
         {"<0001<:100200300:1234567890<", "AB-12 *34* ;.="}},
        {"E13B re-decoding",
         "[Defaults]\nFont=E13B\n[Doc1]\nCodeLine=<0001<:100200300:1234567890<\n"
         "DeviceCodeLine=<0001<:1002?0300:1234567890<\n",
         3072,
         {"<0001<:100200300:1234567890<"}},
    };
    bool first = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (!first) restart(simConfig());
        first = false;
        auto lines = read(std::string("[Timing]\nCodeLineMs=300\nDecoMs=300\n[Device]\nPreset=micr\n") + c.stack,
                          c.readMode, {"--library", "cqdevstd", "--legacy"});
        EXPECT_EQ(lines, c.expected) << output;
        uint64_t planes = 0;
        for (const auto& r : sim().log())
            if (r.kind == cqsim::RecordKind::Command && r.op == 38 && r.length == 16) ++planes;
        EXPECT_EQ(planes, 3 * c.expected.size()) << "three planes a document";
    }
    // Without images the legacy packet carries no back resolution, which the scanner warns of.
    expectWarnings("packet", sim().counters().warnings["packet"]);
}

} // namespace
