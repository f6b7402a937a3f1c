// The six file formats as the output stage writes them, read back by independent readers: libtiff and
// its tools, ImageMagick.
#include "dibHeaders.h"
#include "imageSave.h"
#include "outputFixtures.h"

#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <tiffio.h>

namespace {

using namespace cqtest;

bool haveImageMagick() {
    return haveTool("compare") && haveTool("identify");
}

// Saves the image as the processing thread does: convert, then write with the format's extension.
std::string convertAndSave(SideImage& image, const TempDir& dir, const char* extension) {
    // Path is read after the save, and callers open the file by it. ASSERT cannot be used in a
    // function returning a string, so a failed step is reported and the path still comes back.
    image.setFolder(dir.path());
    EXPECT_EQ(image.compress(), 1);
    EXPECT_EQ(cqsiSave(&image.descriptor(), extension), 1);
    return image.descriptor().Path;
}

// ImageMagick's measure of the difference between two pictures ("AE": pixels that differ; "PSNR").
double imageMagickMetric(const char* metric, const std::string& a, const std::string& b) {
    // The null: output throws the difference picture away; only the measure, taken as the last
    // word printed, is wanted.
    ToolRun r = runTool("compare -quiet -metric " + std::string(metric) + " " + quoted(a) + " " + quoted(b) +
                        " null:");
    std::istringstream in(r.output);
    std::string word, last;
    while (in >> word)
        last = word;
    // Equal pictures have an infinite PSNR; 1e9 passes a lower bound such as 30.
    if (last == "inf") return 1e9;
    try {
        return std::stod(last);
    } catch (...) {
        // Output that is not a number fails the test here, and -1 also misses both expectations of
        // the callers, 0 and above 30.
        ADD_FAILURE() << "compare: " << r.output;
        return -1;
    }
}

std::string identify(const std::string& format, const std::string& path) {
    return runTool("identify -quiet -format '" + format + "' " + quoted(path)).output;
}

class ImageFiles : public ::testing::Test {
  protected:
    static constexpr int kWidth = 1001, kHeight = 333; // odd width: padded BMP rows, widened 1-bit rows
    TempDir dir;
    Bytes picture = greyPicture(kWidth, kHeight);
};

// --- Every format, against its independent reader.

struct FormatCase {
    int format;
    const char* extension;
    // Chooses the comparison: Bytes takes the file itself, Grey and Bits allow no differing pixel,
    // Lossy asks for a PSNR above 30.
    enum Reference { Bytes, Grey, Bits, Lossy } reference;
    // Coded formats have a size that depends on the picture, so their cases give 0 and skip the
    // check.
    uint64_t fileSize; // 0: not fixed
};

// ImageFiles is already a gtest Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class EveryFormat : public ImageFiles, public ::testing::WithParamInterface<FormatCase> {};

constexpr uint64_t kPixels = uint64_t(1001) * 333;
constexpr uint64_t kBitBytes = uint64_t(126) * 333;

// The 1078 bytes before the BMP pixels are 14 of file header, 40 of info header and 256 palette
// entries of 4; with 1004 * 333 = 334332 the file has 335410. The TIFF files put 230 bytes before
// the strip. Test names are made from the format number, so two cases of one format would clash.
INSTANTIATE_TEST_SUITE_P(
    ImageFiles, EveryFormat,
    ::testing::Values(FormatCase{CQ_FORMAT_RAW, "RAW", FormatCase::Bytes, kPixels},
                      FormatCase{CQ_FORMAT_BMP, "BMP", FormatCase::Grey, 1078 + uint64_t(1004) * 333},
                      FormatCase{CQ_FORMAT_TIFF_GREY, "TIF", FormatCase::Grey, 230 + kPixels},
                      FormatCase{CQ_FORMAT_TIFF_G4, "TIF", FormatCase::Bits, 0},
                      FormatCase{CQ_FORMAT_JPEG, "JPG", FormatCase::Lossy, 0},
                      FormatCase{CQ_FORMAT_TIFF_BITONAL, "TIF", FormatCase::Bits, 230 + kBitBytes}),
    [](const auto& info) { return "Format" + std::to_string(info.param.format); });

TEST_P(EveryFormat, IndependentReaderSeesThePicture) {
    const FormatCase& c = GetParam();
    if (c.reference != FormatCase::Bytes && !haveImageMagick()) GTEST_SKIP() << "ImageMagick not installed";
    SideImage image(c.format, picture, kWidth, kHeight);
    const std::string path = convertAndSave(image, dir, c.extension);
    EXPECT_EQ(path, dir.file(std::string("fr0012.") + c.extension));
    const uint64_t size = std::filesystem::file_size(path);
    if (c.fileSize) {
        EXPECT_EQ(size, c.fileSize);
    }
    switch (c.reference) {
    case FormatCase::Bytes:
        EXPECT_EQ(fileBytes(path), flipped(picture, kWidth)); // bottom-up rows as placed
        break;
    case FormatCase::Grey: {
        writePgm(dir.file("ref.pgm"), picture, kWidth, kHeight);
        EXPECT_EQ(identify("%w %h %z", path), "1001 333 8");
        EXPECT_EQ(imageMagickMetric("AE", dir.file("ref.pgm"), path), 0);
        break;
    }
    case FormatCase::Bits: {
        // The reference is 1008 pixels wide, so the 7 pixels added to fill the last byte are
        // compared too.
        writePbm(dir.file("ref.pbm"), image.expectedBits(), 1008, kHeight);
        EXPECT_EQ(identify("%w %h %z", path), "1008 333 1");
        EXPECT_EQ(imageMagickMetric("AE", dir.file("ref.pbm"), path), 0);
        break;
    }
    case FormatCase::Lossy: {
        writePgm(dir.file("ref.pgm"), picture, kWidth, kHeight);
        EXPECT_EQ(identify("%w %h %[colorspace]", path), "1001 333 Gray");
        EXPECT_GT(imageMagickMetric("PSNR", dir.file("ref.pgm"), path), 30);
        break;
    }
    }
}

// --- TIFF directories.

// tiffdump's entries: tag number to the value it shows between < and >.
std::map<int, std::string> tiffdumpEntries(const std::string& path) {
    std::map<int, std::string> tags;
    std::istringstream in(runTool("tiffdump " + quoted(path)).output);
    std::string line;
    while (std::getline(in, line)) {
        const size_t open = line.find(" ("), close = line.find(')');
        const size_t lt = line.find('<'), gt = line.rfind('>');
        if (open == std::string::npos || close == std::string::npos || lt == std::string::npos ||
            gt == std::string::npos || gt < lt)
            continue;
        try {
            tags[std::stoi(line.substr(open + 2, close - open - 2))] = line.substr(lt + 1, gt - lt - 1);
        } catch (...) {
        }
    }
    return tags;
}

struct TiffCase {
    int format;
    // The first three are values as tiffdump prints them, the last two are tiffinfo's wording for
    // compression and photometric.
    const char *bits, *compression, *photometric, *scheme, *interpretation;
};

TEST_F(ImageFiles, TiffDirectoriesAsLibtiffsToolsShowThem) {
    if (!haveTool("tiffdump") || !haveTool("tiffinfo")) GTEST_SKIP() << "libtiff-tools not installed";
    const TiffCase cases[] = {
        {CQ_FORMAT_TIFF_GREY, "8", "1", "1", "None", "min-is-black"},
        {CQ_FORMAT_TIFF_G4, "1", "4", "0", "CCITT Group 4", "min-is-white"},
        {CQ_FORMAT_TIFF_BITONAL, "1", "1", "0", "None", "min-is-white"},
    };
    for (const TiffCase& c : cases) {
        SCOPED_TRACE(c.format);
        TempDir folder;
        SideImage image(c.format, picture, kWidth, kHeight);
        const std::string path = convertAndSave(image, folder, "TIF");
        const std::string width = c.format == CQ_FORMAT_TIFF_GREY ? "1001" : "1008";
        // All rows lie in one strip that starts at offset 230 and runs to the end of the file, so
        // the rest of the size is the strip's; tags 273, 278 and 279 must say the same.
        const uint64_t strip = std::filesystem::file_size(path) - 230;
        std::map<int, std::string> tags = tiffdumpEntries(path);
        // The count comes first because tags[] adds an empty entry for a number that is absent,
        // which would change the size.
        EXPECT_EQ(tags.size(), 16u);
        EXPECT_EQ(tags[254], "0");
        EXPECT_EQ(tags[256], width);
        EXPECT_EQ(tags[257], "333");
        EXPECT_EQ(tags[258], c.bits);
        EXPECT_EQ(tags[259], c.compression);
        EXPECT_EQ(tags[262], c.photometric);
        EXPECT_EQ(tags[266], "1");
        EXPECT_EQ(tags[273], "230");
        EXPECT_EQ(tags[277], "1");
        EXPECT_EQ(tags[278], "333");
        EXPECT_EQ(tags[279], std::to_string(strip));
        EXPECT_EQ(tags[296], "2");
        EXPECT_EQ(strip, c.format == CQ_FORMAT_TIFF_G4
                             ? image.descriptor().Size
                             : (c.format == CQ_FORMAT_TIFF_GREY ? kPixels : kBitBytes));
        const std::string info = runTool("tiffinfo " + quoted(path)).output;
        EXPECT_NE(info.find("Image Width: " + width + " Image Length: 333"), std::string::npos) << info;
        EXPECT_NE(info.find(std::string("Compression Scheme: ") + c.scheme), std::string::npos) << info;
        EXPECT_NE(info.find(std::string("Photometric Interpretation: ") + c.interpretation),
                  std::string::npos)
            << info;
        // For 200 across, G4 files keep 200 down and the uncompressed ones get 203.
        const char* resolution = c.format == CQ_FORMAT_TIFF_G4 ? "Resolution: 200, 200 pixels/inch"
                                                               : "Resolution: 200, 203 pixels/inch";
        EXPECT_NE(info.find(resolution), std::string::npos) << info;
    }
}

TEST_F(ImageFiles, GreyTiffOf1000x800At200Dpi) {
    const Bytes big = greyPicture(1000, 800);
    SideImage image(CQ_FORMAT_TIFF_GREY, big, 1000, 800);
    const std::string path = convertAndSave(image, dir, "TIF");
    EXPECT_EQ(std::filesystem::file_size(path), 230u + 800000u);
    TiffFile t(path);
    ASSERT_NE(t.tif, nullptr);
    // libtiff hands out a pointer to its own array, valid while the file is open and not to be
    // freed.
    uint64_t* counts = nullptr;
    ASSERT_EQ(TIFFGetField(t.tif, TIFFTAG_STRIPBYTECOUNTS, &counts), 1);
    EXPECT_EQ(counts[0], 800000u);
    EXPECT_EQ(t.real(TIFFTAG_XRESOLUTION), 200.0f);
    EXPECT_EQ(t.real(TIFFTAG_YRESOLUTION), 203.0f);
    EXPECT_EQ(t.rows(), big); // the top row of the picture first
}

// Uncompressed files give 101 for 100 and 118, 203 for 180, 200 and 234, and the value across for
// the others in the table. The pairs 118 and 119, 179 and 180, 234 and 235 hold both sides of a
// change. G4 files repeat the value across.
TEST_F(ImageFiles, YResolutionFollowsTheXResolution) {
    const struct {
        int x, y;
    } cases[] = {{100, 101}, {118, 101}, {119, 119}, {127, 127}, {179, 179}, {180, 203},
                 {200, 203}, {234, 203}, {235, 235}, {254, 254}, {300, 300}};
    const Bytes small = greyPicture(24, 4);
    for (int format : {CQ_FORMAT_TIFF_GREY, CQ_FORMAT_TIFF_BITONAL, CQ_FORMAT_TIFF_G4}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(format) + " at " + std::to_string(c.x));
            TempDir folder;
            SideImage image(format, small, 24, 4, 12, c.x);
            TiffFile t(convertAndSave(image, folder, "TIF"));
            ASSERT_NE(t.tif, nullptr);
            EXPECT_EQ(t.real(TIFFTAG_XRESOLUTION), float(c.x));
            EXPECT_EQ(t.real(TIFFTAG_YRESOLUTION), float(format == CQ_FORMAT_TIFF_G4 ? c.x : c.y));
            EXPECT_EQ(t.u16(TIFFTAG_RESOLUTIONUNIT), RESUNIT_INCH);
        }
    }
}

TEST_F(ImageFiles, G4AndBitonalFilesDecodeToTheSameBits) {
    TempDir g4Folder, bitonalFolder;
    SideImage g4(CQ_FORMAT_TIFF_G4, picture, kWidth, kHeight);
    SideImage bitonal(CQ_FORMAT_TIFF_BITONAL, picture, kWidth, kHeight, 13);
    TiffFile g4File(convertAndSave(g4, g4Folder, "TIF"));
    TiffFile bitonalFile(convertAndSave(bitonal, bitonalFolder, "TIF"));
    ASSERT_NE(g4File.tif, nullptr);
    ASSERT_NE(bitonalFile.tif, nullptr);
    EXPECT_EQ(g4File.u32(TIFFTAG_IMAGEWIDTH), 1008u); // 1001 widened to whole bytes
    EXPECT_EQ(bitonalFile.u32(TIFFTAG_IMAGEWIDTH), 1008u);
    EXPECT_EQ(g4File.u16(TIFFTAG_COMPRESSION), COMPRESSION_CCITTFAX4);
    EXPECT_LT(g4.descriptor().Size, kBitBytes);
    // The expected bits are taken from one image and serve for both files, as both start from the
    // same picture.
    const Bytes expected = g4.expectedBits();
    EXPECT_EQ(g4File.rows(), expected);
    EXPECT_EQ(bitonalFile.rows(), expected);
}

TEST_F(ImageFiles, BmpRowsArePaddedToFourBytes) {
    SideImage image(CQ_FORMAT_BMP, picture, kWidth, kHeight);
    const Bytes file = fileBytes(convertAndSave(image, dir, "BMP"));
    ASSERT_EQ(file.size(), 1078u + 1004u * kHeight);
    // BMP numbers have the lowest byte first: 0x36 0x04 0 0 at offset 10 reads as 1078.
    auto u32 = [&](size_t at) {
        return uint32_t(file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24);
    };
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(u32(2), file.size());
    EXPECT_EQ(u32(10), 1078u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), 1001u);
    // A positive height means that the bottom row comes first, hence the flipped picture below.
    EXPECT_EQ(u32(22), 333u);
    EXPECT_EQ(u32(34), 1004u * kHeight); // the image size counts the padding
    // The palette starts at 14 + 40 = 54. Entry 200 has 0xC8 for blue, green and red, and 0 in its
    // fourth byte.
    EXPECT_EQ(u32(54 + 4 * 200), 0x00C8C8C8u);
    const Bytes bottomUp = flipped(picture, kWidth);
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* row = file.data() + 1078 + size_t(y) * 1004;
        ASSERT_EQ(std::memcmp(row, bottomUp.data() + size_t(y) * kWidth, kWidth), 0) << "row " << y;
        ASSERT_EQ(row[1001] | row[1002] | row[1003], 0) << "padding of row " << y;
    }
}

TEST_F(ImageFiles, JpegDensityIsTheResolution) {
    const struct {
        int x, y;
        uint8_t bytes[4];
    } cases[] = {{200, 200, {0x00, 0xC8, 0x00, 0xC8}},
                 {300, 150, {0x01, 0x2C, 0x00, 0x96}},
                 {254, 254, {0x00, 0xFE, 0x00, 0xFE}}};
    const Bytes small = greyPicture(64, 48);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        TempDir folder;
        SideImage image(CQ_FORMAT_JPEG, small, 64, 48, 12, c.x);
        // The constructor is given one resolution, so the vertical one is set here, before
        // convertAndSave() converts and writes.
        image.descriptor().ResolutionY = int16_t(c.y);
        const std::string path = convertAndSave(image, folder, "JPG");
        const Bytes file = fileBytes(path);
        ASSERT_GE(file.size(), 18u);
        // Two bytes of start marker, two of segment marker and two of length precede the name;
        // five bytes are compared, to include its closing 0.
        EXPECT_EQ(std::memcmp(file.data() + 6, "JFIF", 5), 0);
        EXPECT_EQ(file[13], 0); // the unit as the library writes it
        // The densities have the high byte first: 300 is 0x012C and 150 is 0x0096.
        EXPECT_EQ(Bytes(file.begin() + 14, file.begin() + 18), Bytes(c.bytes, c.bytes + 4));
        if (haveImageMagick()) {
            // An independent reader takes the fields as the resolution.
            EXPECT_EQ(identify("%x %y", path), std::to_string(c.x) + " " + std::to_string(c.y));
        }
    }
}

TEST(DibHeaders, GreyHeaderAndFileHeaderOfThePreviewSize) {
    uint8_t* dib = makeGreyDibHeader(1200, 854);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dibWidth(dib), 1200);
    EXPECT_EQ(dibHeight(dib), 854);
    EXPECT_EQ(dibBitCount(dib), 8);
    EXPECT_EQ(dibImageSize(dib), 1200u * 854u);
    // No file header stands in front here, so the palette starts at 40 and not at 54 as in a file.
    EXPECT_EQ(dib[40 + 4 * 255], 255);
    EXPECT_EQ(dib[40 + 4 * 255 + 3], 0);
    uint8_t* file = makeBmpFileHeader(dib);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(uint32_t(file[2] | file[3] << 8 | file[4] << 16 | file[5] << 24), 1200u * 854u + 1078u);
    EXPECT_EQ(file[10] | file[11] << 8, 1078);
    EXPECT_TRUE(setDibSize(dib, 1001, 3));
    // This is 1001 * 3 with no row padding, while a saved BMP counts 1004 for a row of that width.
    EXPECT_EQ(dibImageSize(dib), 3003u);
    // The product is 4900000000, above the 32-bit limit of 4294967295.
    EXPECT_FALSE(setDibSize(dib, 70000, 70000)); // beyond 32 bits: refused, header as it was
    EXPECT_EQ(dibWidth(dib), 1001);
    // The two headers are separate blocks, and the caller frees both.
    Lfree(file);
    Lfree(dib);
}

} // namespace
