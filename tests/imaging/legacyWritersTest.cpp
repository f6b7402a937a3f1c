// The legacy image writers, their files read back by independent readers (libtiff, ImageMagick, djpeg),
// the callback writers' hand-over, and the binarisation of a block.
#include "legacyBlocks.h"
#include "legacyWriters.h"
#include "outputFixtures.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace cqtest;
namespace fs = std::filesystem;

// Gives a block back through dibBlockFree, its own release function. The unnamed namespace keeps
// this type apart from one of the same name in another test source.
struct BlockFree {
    void operator()(DibBlock* b) const { dibBlockFree(b); }
};
using Block = std::unique_ptr<DibBlock, BlockFree>;

// An 8-bit block with the grey palette whose pixel (x, y) is value(x, y); rows bottom-up as stored.
Block greyBlock(int w, int h, uint8_t (*value)(int, int)) {
    // The value argument is a plain function pointer, so a lambda passed here must not capture
    // anything. Row 0 is the bottom of the picture, which is why the readers below are compared
    // with height - 1 - y.
    Block b(dibBlockCreate(w, h, 8));
    dibBlockGreyRamp(b.get());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) dibBlockPixels(b.get())[size_t(y) * dibBlockStride(b.get()) + x] = value(x, y);
    return b;
}
// Steps of 5 across and 11 down make neighbouring pixels and rows differ, so a shifted or flipped
// row shows. Pixel (7, 3) is 35 + 33 = 68.
uint8_t gradient(int x, int y) {
    return uint8_t((x * 5 + y * 11) % 256);
}

// Builds the number from the highest byte down, so the result does not depend on the host's byte
// order. The cast to uint8_t keeps a char above 127 from being sign-extended. The bytes 1E 08 00
// 00 give 2078.
uint32_t le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(s[at + size_t(i)]);
    return v;
}

// The format is placed between single quotes for the shell, so it must not contain one itself. The
// path goes through quoted instead.
std::string identify(const std::string& format, const std::string& path) {
    return runTool("identify -quiet -format '" + format + "' " + quoted(path)).output;
}

// googletest makes a new fixture object for each test, so each one has a directory object of its
// own.
class LegacyWriters : public ::testing::Test {
  protected:
    TempDir dir;
};

// An 8-bit file has 14 + 40 bytes of headers and 256 * 4 of palette, so its pixels start at 1078.
// With 10 rows of 100 bytes it ends at 2078. A 24-bit file has no palette and its pixels start at
// 54.
TEST_F(LegacyWriters, BmpFilesCarryThePaletteTheirDepthNeeds) {
    Block grey = greyBlock(100, 10, gradient);
    const std::string g = dir.file("grey.bmp");
    ASSERT_TRUE(writeBmpFile(g.c_str(), grey.get(), nullptr));
    std::string bytes = readFile(g);
    EXPECT_EQ(bytes.size(), 2078u);
    EXPECT_EQ(le32(bytes, 2), 2078u);
    EXPECT_EQ(le32(bytes, 10), 1078u);
    EXPECT_EQ(uint8_t(bytes[1078 + 3 * 100 + 7]), gradient(7, 3)) << "rows as they lie in the block";

    Block colour(newBlockRgb100(4, 6, 0)); // 9 x 4 pixels of 24 bits
    // Byte 2 of a pixel is red. Stored row 0 is the bottom row, so a reader that counts from the
    // top finds this pixel at row 3 of 4.
    dibBlockPixels(colour.get())[2] = 255;  // pixel (0, 0) red
    const std::string c = dir.file("colour.bmp");
    ASSERT_TRUE(writeBmpFile(c.c_str(), colour.get(), nullptr));
    bytes = readFile(c);
    EXPECT_EQ(le32(bytes, 10), 54u);
    EXPECT_EQ(bytes.size(), 54u + 28 * 4);

    // A colours-used count beyond the palette is not trusted.
    uint32_t used = 100000;
    // Offset 32 of the header is the colours-used count. Following 100000 would read far past the
    // 256 palette entries, so the file must keep its size of 2078.
    std::memcpy(grey->header + 32, &used, 4);
    ASSERT_TRUE(writeBmpFile(g.c_str(), grey.get(), nullptr));
    EXPECT_EQ(readFile(g).size(), 2078u);
    struct stat st {};
    ASSERT_EQ(::stat(g.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u) << "image files are not executable";
    if (!haveTool("identify")) GTEST_SKIP() << "ImageMagick not installed";
    EXPECT_EQ(identify("%w %h %z", g), "100 10 8");
    // The top row of the picture is the last one stored: pixel (7, 9) is 35 + 99 = 134.
    EXPECT_NE(identify("%[pixel:p{7,0}]", g).find("(134"), std::string::npos) << "top row: block row 9";
    EXPECT_EQ(identify("%w %h %[pixel:p{0,3}]", c), "9 4 srgb(255,0,0)") << "bottom-up rows, blue green red bytes";
}

TEST_F(LegacyWriters, TiffFilesReadBackTopRowFirst) {
    Block grey = greyBlock(101, 7, gradient);
    const std::string path = dir.file("grey.tif");
    ASSERT_TRUE(writeTiffFile(path.c_str(), grey.get(), nullptr, 200, false));
    // The block pads its rows of 101 to 104 bytes, but the file takes 101 of each.
    EXPECT_EQ(readFile(path).size(), 230u + 101 * 7) << "rows without their padding";
    {
        TiffFile t(path);
        ASSERT_TRUE(t.tif);
        EXPECT_EQ(t.u16(TIFFTAG_BITSPERSAMPLE), 8);
        EXPECT_EQ(t.u16(TIFFTAG_COMPRESSION), COMPRESSION_NONE);
        const Bytes rows = t.rows();
        ASSERT_EQ(rows.size(), 101u * 7);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 101; ++x) ASSERT_EQ(rows[size_t(y) * 101 + x], gradient(x, 6 - y));
    }
    // 1 bit: bitonal uncompressed and G4 hold the same pixels.
    Block bits(binariseBlock(grey.get(), 0, 128));
    // Pixels below the threshold of 128 become set bits, which the palette of the new block shows
    // as black.
    ASSERT_TRUE(bits);
    for (bool g4 : {false, true}) {
        SCOPED_TRACE(g4);
        const std::string p = dir.file(g4 ? "g4.tif" : "bitonal.tif");
        ASSERT_TRUE(writeTiffFile(p.c_str(), bits.get(), nullptr, 200, g4));
        TiffFile t(p);
        ASSERT_TRUE(t.tif);
        EXPECT_EQ(t.u16(TIFFTAG_BITSPERSAMPLE), 1);
        EXPECT_EQ(t.u16(TIFFTAG_COMPRESSION), g4 ? COMPRESSION_CCITTFAX4 : COMPRESSION_NONE);
        EXPECT_EQ(t.real(TIFFTAG_XRESOLUTION), 200.0f);
        const Bytes rows = t.rows();
        // 101 pixels need 13 bytes, the last one partly used.
        ASSERT_EQ(rows.size(), 13u * 7);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 101; ++x) {
                // Bits run from the high end of each byte: x = 9 is byte 1, shifted right by 6.
                const bool black = (rows[size_t(y) * 13 + x / 8] >> (7 - x % 8)) & 1;
                ASSERT_EQ(black, gradient(x, 6 - y) < 128) << x << "," << y;
            }
    }
    // The refusal must also leave no file behind, which the next line checks.
    EXPECT_FALSE(writeTiffFile(dir.file("no.tif").c_str(), grey.get(), nullptr, 200, true)) << "G4 needs 1 bit";
    EXPECT_FALSE(fs::exists(dir.file("no.tif")));
}

// Twenty pixels take 3 bytes, padded to a stride of 4. The ten black ones fill the first byte and
// the top two bits of the second, hence 0xFF and 0xC0.
TEST_F(LegacyWriters, BinarisedBlockIsAOneBitBlock) {
    Block grey = greyBlock(20, 3, [](int x, int) { return uint8_t(x < 10 ? 0 : 255); });
    Block bits(binariseBlock(grey.get(), 0, 128));
    ASSERT_TRUE(bits);
    EXPECT_EQ(dibBlockBits(bits.get()), 1);
    EXPECT_EQ(dibBlockWidth(bits.get()), 20);
    EXPECT_EQ(dibBlockStride(bits.get()), 4u);
    EXPECT_EQ(bits->header[40], 255) << "entry 0 white";
    EXPECT_EQ(bits->header[44], 0) << "entry 1 black";
    EXPECT_EQ(dibBlockPixels(bits.get())[0], 0xFF);
    EXPECT_EQ(dibBlockPixels(bits.get())[1], 0xC0);
    Block colour(dibBlockCreate(4, 4, 24));
    EXPECT_FALSE(binariseBlock(colour.get(), 0, 128));
    EXPECT_FALSE(binariseBlock(grey.get(), 9, 128)) << "no such method";
}

// The density fields lie at fixed places in the JFIF header: the unit at byte 13, then X and Y as
// two bytes each with the high byte first. 300 is stored as 1 and 44.
TEST_F(LegacyWriters, JpegFilesKeepChannelsAndDensity) {
    // Left half red, right half blue: a swap of the byte order shows at once.
    Block colour(dibBlockCreate(32, 16, 24));
    // A row is 32 * 3 = 96 bytes and needs no padding. One channel per pixel is set, so the test
    // counts on a new block being zeroed.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) dibBlockPixels(colour.get())[size_t(y) * 96 + 3 * x + (x < 16 ? 2 : 0)] = 255;
    const std::string path = dir.file("colour.jpg");
    ASSERT_TRUE(writeJpegFile(path.c_str(), colour.get(), nullptr, 90, 300));
    const std::string bytes = readFile(path);
    EXPECT_EQ(uint8_t(bytes[13]), 0) << "the unit as the library writes it";
    // Whole 16-bit densities: the low bytes alone (44) would read as 44 dpi.
    EXPECT_EQ((uint8_t(bytes[14]) << 8) | uint8_t(bytes[15]), 300);
    EXPECT_EQ((uint8_t(bytes[16]) << 8) | uint8_t(bytes[17]), 300);
    if (haveTool("identify")) {
        EXPECT_EQ(identify("%x %y", path), "300 300");
    }
    Block one(dibBlockCreate(8, 8, 1));
    EXPECT_FALSE(writeJpegFile(dir.file("one.jpg").c_str(), one.get(), nullptr, 90, 200)) << "1 bit is refused";
    if (!haveTool("djpeg")) GTEST_SKIP() << "djpeg not installed";
    ToolRun r = runTool("djpeg -pnm -outfile " + quoted(dir.file("colour.ppm")) + " " + quoted(path));
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string ppm = readFile(dir.file("colour.ppm"));
    ASSERT_GT(ppm.size(), 32u * 16 * 3);
    // The length of the PPM header is not fixed, so the pixels are found by counting 1536 bytes
    // back from the end.
    const size_t pixels = ppm.size() - 32 * 16 * 3;
    auto at = [&](int x, int y, int c) { return uint8_t(ppm[pixels + size_t(y) * 96 + 3 * size_t(x) + size_t(c)]); };
    // JPEG is lossy, so the limits are loose and the samples lie well away from the colour edge at
    // column 16.
    EXPECT_GT(at(4, 8, 0), 200);
    EXPECT_LT(at(4, 8, 2), 60);
    EXPECT_GT(at(28, 8, 2), 200);
    EXPECT_LT(at(28, 8, 0), 60);
}

// What the callback saw of its descriptor.
struct Seen {
    // Lives in a global because the callback gets nothing but the descriptor. A test has to reset
    // it before it counts calls.
    Bytes data;
    int calls = 0;
} seen;
// Copies the bytes during the call, because the descriptor points at the block again once the
// writer has returned.
int recordImage(ImageDescriptor* d) {
    seen.data.assign(d->Data, d->Data + d->Size);
    ++seen.calls;
    return 1;
}

// The writers put their output into the caller's descriptor for the callback and then restore it.
// The block has rows of 10 pixels padded to 12, so 36 bytes go in and 30 come out, and Data and
// Size must then read as before.
TEST_F(LegacyWriters, CallbackWritersHandOverAndRestoreTheDescriptor) {
    Block grey = greyBlock(10, 3, gradient);
    ImageDescriptor d{};
    d.Data = dibBlockPixels(grey.get());
    d.Size = 36;
    d.Width = 10, d.Height = 3, d.BitsPerPixel = 8, d.Quality = 80, d.ResolutionX = 200;
    d.Format = CQ_FORMAT_RAW;
    seen = {};
    ASSERT_TRUE(tiffToCallback(recordImage, &d));
    ASSERT_EQ(seen.data.size(), 30u) << "rows without padding";
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(seen.data[size_t(y) * 10 + x], gradient(x, 2 - y)) << "top row first";
    EXPECT_EQ(d.Data, dibBlockPixels(grey.get()));
    EXPECT_EQ(d.Size, 36u);

    d.Format = CQ_FORMAT_JPEG;
    ASSERT_TRUE(jpegToCallback(recordImage, &d));
    ASSERT_GT(seen.data.size(), 20u);
    // A whole JPEG stream starts with FF D8 and ends with D9, so the callback got the finished
    // image and not a part of it.
    EXPECT_EQ(seen.data[0], 0xFF);
    EXPECT_EQ(seen.data[1], 0xD8);
    EXPECT_EQ(seen.data[seen.data.size() - 1], 0xD9);
    // These are the low bytes of the two densities. The test sets ResolutionX alone of the
    // resolution fields, and both come out as 200.
    EXPECT_EQ(seen.data[15], 200);
    EXPECT_EQ(seen.data[17], 200);
    EXPECT_EQ(d.Data, dibBlockPixels(grey.get()));

    // The grey block is a temporary that is freed at the end of this statement, so the binarised
    // block must hold pixels of its own.
    Block bits(binariseBlock(greyBlock(64, 8, gradient).get(), 0, 128));
    d.Data = dibBlockPixels(bits.get());
    d.Width = 64, d.Height = 8, d.BitsPerPixel = 1, d.Format = CQ_FORMAT_TIFF_G4;
    ASSERT_TRUE(tiffToCallback(recordImage, &d));
    EXPECT_GT(seen.data.size(), 0u);
    // One call each for the raw, JPEG and G4 images. The two refusals below must not reach the
    // callback, so the count stays at 3.
    EXPECT_EQ(seen.calls, 3);
    d.BitsPerPixel = 8;
    EXPECT_FALSE(tiffToCallback(recordImage, &d)) << "G4 of 8 bits";
    d.Data = nullptr;
    EXPECT_FALSE(jpegToCallback(recordImage, &d));
    EXPECT_EQ(seen.calls, 3);
}

// Opening fails for the first four because their folder does not exist. The null block and the
// 24-bit TIFF name a folder that does exist, so there the writer itself must refuse.
TEST_F(LegacyWriters, AFailedWriteLeavesNoFile) {
    Block grey = greyBlock(16, 4, gradient);
    const std::string missing = dir.file("no/such/folder/x");
    EXPECT_FALSE(writeBmpFile((missing + ".bmp").c_str(), grey.get(), nullptr));
    EXPECT_FALSE(writeTiffFile((missing + ".tif").c_str(), grey.get(), nullptr, 200, false));
    EXPECT_FALSE(writeJpegFile((missing + ".jpg").c_str(), grey.get(), nullptr, 80, 200));
    EXPECT_FALSE(writeRawFile((missing + ".raw").c_str(), dibBlockPixels(grey.get()), 64));
    EXPECT_FALSE(writeBmpFile(dir.file("none.bmp").c_str(), nullptr, nullptr));
    Block colour(dibBlockCreate(4, 4, 24));
    EXPECT_FALSE(writeTiffFile(dir.file("colour.tif").c_str(), colour.get(), nullptr, 200, false));
    // Covers the whole directory at once, so neither a partly written file nor a newly made folder
    // may remain.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

} // namespace
