// The image readers against files made by the test, libtiff and libjpeg, and the turn of a block.
#include "displayFixture.h"

#include "allocator.h"
#include "imageReaders.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <tiffio.h>

namespace cqtest {
namespace {

// Loads BMP, TIFF and JPEG files made by the tests into DibBlock pictures and compares their
// pixels, palettes and strides with what was written. Blocks keep their rows bottom first and
// padded to a multiple of four bytes, while the TIFF and JPEG writers take rows top first, so
// those comparisons turn the row order over. Damaged or unsupported files are made by patching
// bytes of a good file, and the loader must then answer null. The last test turns blocks built in
// memory by 90 degrees. Block owns the picture and frees it through this deleter.
struct BlockFree {
    void operator()(DibBlock* b) const { dibBlockFree(b); }
};
using Block = std::unique_ptr<DibBlock, BlockFree>;

// Reads the colours-used field at offset 32 of the bitmap header; memcpy makes the read
// independent of the header's alignment.
uint32_t colourCount(const DibBlock* b) {
    uint32_t v;
    memcpy(&v, b->header + 32, 4);
    return v;
}

// Here y counts stored rows, so 0 is the bottom line of the picture. The stride includes padding,
// so the width in bytes would not do as the step.
const uint8_t* row(const Block& b, int y) {
    return dibBlockPixels(b.get()) + size_t(y) * dibBlockStride(b.get());
}

// Only the last three characters count, in either case: "scan.jpeg" ends in "peg" and is unknown,
// and "ab" is too short to have an ending.
TEST(ImageFormatFromName, LastThreeCharacters) {
    struct Case {
        const char* name;
        int format;
    } cases[] = {{"scan.tif", 3}, {"scan.TIF", 3}, {"scan.Tif", 3}, {"scan.jpeg", -1}, {"ab", -1},
                 {"x.BMP", 2},    {"x.jpg", 5},    {"x.RAW", 1},    {"x.000", 0},      {nullptr, -1}};
    for (const Case& c : cases) EXPECT_EQ(imageFormatFromName(c.name), c.format) << (c.name ? c.name : "null");
}

class Readers : public ::testing::Test {
  protected:
    TempDir dir;
    // Returns the path, so that a file can be made and loaded in one expression; using the same
    // name again replaces the file.
    std::string put(const char* name, const std::string& bytes) {
        writeFile(dir.file(name), bytes);
        return dir.file(name);
    }
};

TEST_F(Readers, BmpDepthsAndColourCounts) {
    std::vector<uint8_t> grey = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}; // 5 x 2, rows padded to 8
    Block g(loadBmpImage(put("g.bmp", bmpBytes(5, 2, 8, grey)).c_str()));
    ASSERT_TRUE(g);
    EXPECT_EQ(dibBlockWidth(g.get()), 5);
    EXPECT_EQ(dibBlockStride(g.get()), 8u);
    EXPECT_EQ(colourCount(g.get()), 256u);
    // The second stored row starts at byte 8, after three bytes of padding, and its fifth pixel is
    // the tenth value given.
    EXPECT_EQ(row(g, 1)[4], 100);
    // Palette entries take four bytes, so entry 77 starts at 308; in a grey ramp its first byte is
    // 77.
    EXPECT_EQ(dibBlockPalette(g.get())[4 * 77], 77);

    std::vector<uint8_t> rgb(3 * 3 * 1, 0);
    rgb[0] = 1, rgb[1] = 2, rgb[2] = 3;
    Block c(loadBmpImage(put("c.bmp", bmpBytes(3, 1, 24, rgb)).c_str()));
    ASSERT_TRUE(c);
    // At 24 bits the pixels hold their colours themselves, so no palette entries are counted.
    EXPECT_EQ(colourCount(c.get()), 0u);
    EXPECT_EQ(dibBlockBits(c.get()), 24);
    EXPECT_EQ(row(c, 0)[2], 3);
}

TEST_F(Readers, CoreBmpPaletteIsExpanded) {
    // 12-byte header, 1 bit, two palette entries of blue, green, red.
    std::string s(14 + 12 + 6 + 4, '\0');
    // The pixels start at 14 + 12 + 6 = 32. This header form has 16-bit width and height at 18 and
    // 20, followed by the planes and the depth; the picture is 8 x 1 with one row padded to four
    // bytes.
    s[0] = 'B', s[1] = 'M', s[10] = char(14 + 12 + 6), s[14] = 12, s[18] = 8, s[20] = 1, s[22] = 1, s[24] = 1;
    const char palette[6] = {1, 2, 3, 4, 5, 6};
    memcpy(&s[26], palette, 6);
    s[32] = char(0xA5);
    Block b(loadBmpImage(put("core.bmp", s).c_str()));
    ASSERT_TRUE(b);
    const uint8_t* p = dibBlockPalette(b.get());
    // Each three-byte entry gains a zero fourth byte, so the second colour moves from offset 3 to
    // offset 4.
    EXPECT_EQ(std::vector<uint8_t>(p, p + 8), (std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 0}));
    EXPECT_EQ(row(b, 0)[0], 0xA5);
}

TEST_F(Readers, BmpRefusals) {
    const std::string good = bmpBytes(4, 2, 8, std::vector<uint8_t>(8, 7));
    // Writes the value low byte first into a fresh copy of the good file, so each case differs
    // from it in a single field.
    auto patched = [&](size_t at, uint32_t v, int bytes) {
        std::string s = good;
        for (int i = 0; i < bytes; ++i) s[at + size_t(i)] = char(v >> (8 * i));
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"run-length", patched(30, 1, 4)},
        {"depth 4", patched(28, 4, 2)},
        {"depth 16", patched(28, 16, 2)},
        {"signature", patched(0, 'B' | 'A' << 8, 2)},
        {"header size", patched(14, 64, 4)},
        {"top-down", patched(22, uint32_t(-2), 4)},
        {"huge", patched(18, 0x7FFFFFFF, 4)},
        {"short file", good.substr(0, good.size() - 1)},
        {"pixels beyond the file", patched(10, 1u << 20, 4)},
        {"pixels inside the header", patched(10, 20, 4)},
    };
    // The offsets patched above are those of the BMP headers: 10 pixel start, 14 header size, 18
    // width, 22 height (negative means top-down), 28 depth and 30 compression.
    for (const Case& c : cases) EXPECT_EQ(loadBmpImage(put("bad.bmp", c.bytes).c_str()), nullptr) << c.what;
    EXPECT_EQ(loadBmpImage(dir.file("missing.bmp").c_str()), nullptr);
}

TEST_F(Readers, BmpPaletteAreaLargerThanTheBlockIsCut) {
    std::string s = bmpBytes(4, 2, 8, std::vector<uint8_t>(8, 7));
    // Puts 3000 bytes where the 1024-byte palette was. The pixels then start at 3054, or 0x0BEE,
    // which is stored below as EE and 0B.
    std::string big = s.substr(0, 54) + std::string(3000, char(0x55)) + s.substr(54 + 1024);
    big[10] = char((54 + 3000) & 0xFF), big[11] = char((54 + 3000) >> 8);
    Block b(loadBmpImage(put("wide.bmp", big).c_str()));
    ASSERT_TRUE(b);
    // The pixel must come from the offset in the header, and the palette copy must stop at 1024
    // bytes or it would run over the pixels.
    EXPECT_EQ(row(b, 0)[0], 7);
    EXPECT_EQ(dibBlockPalette(b.get())[1023], 0x55);
}

// A TIFF written by libtiff: one strip, rows top first.
std::string writeTiff(const std::string& path, int width, int height, int bits, int compression,
                      const std::vector<uint8_t>& rowsTopFirst, const char* mode = "w") {
    TIFF* t = TIFFOpen(path.c_str(), mode);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    // For one bit, 0 is white and 1 is black; for eight bits, 0 is black.
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
    // With as many rows in a strip as in the picture there is one strip, whose offset fits in its
    // directory entry, where setTiffValue can change it.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // One-bit rows are packed eight pixels to a byte and rounded up: 177 pixels take 23 bytes.
    const size_t rowBytes = bits == 8 ? size_t(width) : (size_t(width) + 7) / 8;
    for (int y = 0; y < height; ++y)
        TIFFWriteScanline(t, const_cast<uint8_t*>(rowsTopFirst.data() + size_t(y) * rowBytes), uint32_t(y), 0);
    // Closing writes the directory, so the file is complete only after this call.
    TIFFClose(t);
    return path;
}

TEST_F(Readers, GreyTiffOfOddWidthIsShownUpright) {
    const int w = 1001, h = 3;
    std::vector<uint8_t> rows(size_t(w) * h);
    // The period 251 does not divide the width, so rows begin differently: the second starts with
    // 1001 % 251 = 248. Rows in the wrong order would show.
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i % 251);
    Block b(loadTiffImage(writeTiff(dir.file("g.tif"), w, h, 8, COMPRESSION_NONE, rows).c_str()));
    ASSERT_TRUE(b);
    EXPECT_EQ(dibBlockStride(b.get()), 1004u);
    for (int y = 0; y < h; ++y) // block row 0 is the bottom (the file's last row)
        EXPECT_EQ(memcmp(row(b, y), rows.data() + size_t(h - 1 - y) * w, w), 0) << y;
    EXPECT_EQ(dibBlockPalette(b.get())[4 * 200], 200);
}

TEST_F(Readers, BitonalAndG4TiffGiveTheSamePicture) {
    const int w = 177, h = 120, rowBytes = (w + 7) / 8;
    std::vector<uint8_t> rows(size_t(rowBytes) * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x * 31 + y * 17 + x * y) % 13 < 5) rows[size_t(y) * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    Block raw(loadTiffImage(writeTiff(dir.file("b.tif"), w, h, 1, COMPRESSION_NONE, rows).c_str()));
    Block g4(loadTiffImage(writeTiff(dir.file("g4.tif"), w, h, 1, COMPRESSION_CCITTFAX4, rows).c_str()));
    ASSERT_TRUE(raw);
    ASSERT_TRUE(g4) << displayLogText();
    // Raw: 1 black (palette 1 black); G4: the decoder sets white (palette 1 white). Same colours either way.
    auto colour = [](const Block& b, int x, int y) {
        // The leftmost pixel is the highest bit: x 10 lies in byte 1, shifted down by 7 - 2 = 5.
        const int bit = (row(b, y)[x / 8] >> (7 - x % 8)) & 1;
        // Compares colours rather than bits, because the two files may use opposite bits for
        // black.
        return dibBlockPalette(b.get())[4 * bit];
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(colour(raw, x, y), colour(g4, x, y)) << x << "," << y;
    EXPECT_EQ(colour(raw, 0, h - 1), 0); // file row 0, x 0: black
    // At x 5 in file row 0 the pattern gives 155 % 13 = 12, which is not below 5, so the pixel is
    // white.
    EXPECT_EQ(colour(raw, 5, h - 1), 255);
}

// Sets the value in the entry of a tag of the first directory of a little-endian TIFF file image.
void setTiffValue(std::string& tiff, uint16_t tag, uint32_t value) {
    auto le = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = v << 8 | uint8_t(tiff[at + size_t(i)]);
        return v;
    };
    // Offset 4 holds the place of the directory: a two-byte count, then entries of 12 bytes with
    // the tag first and the value at byte 8. A tag that is absent leaves the file as it was.
    const uint32_t ifd = le(4, 4);
    for (uint32_t i = 0, n = le(ifd, 2); i < n; ++i) {
        const size_t e = ifd + 2 + 12 * i;
        if (le(e, 2) == tag)
            for (int k = 0; k < 4; ++k) tiff[e + 8 + size_t(k)] = char(value >> (8 * k));
    }
}

TEST_F(Readers, TiffRefusals) {
    std::vector<uint8_t> rows(64 * 20, 9);
    const std::string lzw = writeTiff(dir.file("lzw.tif"), 64, 20, 8, COMPRESSION_LZW, rows);
    // The b in libtiff's mode asks for big-endian byte order, not for binary output.
    const std::string big = writeTiff(dir.file("mm.tif"), 64, 20, 8, COMPRESSION_NONE, rows, "wb");
    const std::string good = readFile(writeTiff(dir.file("ok.tif"), 64, 20, 8, COMPRESSION_NONE, rows));
    Block ok(loadTiffImage(dir.file("ok.tif").c_str()));
    // The unchanged file must load, or the refusals below could have some other cause than the
    // change made.
    ASSERT_TRUE(ok);
    EXPECT_EQ(loadTiffImage(lzw.c_str()), nullptr);
    EXPECT_EQ(loadTiffImage(big.c_str()), nullptr);
    std::string small = good;
    small.resize(299);
    EXPECT_EQ(loadTiffImage(put("small.tif", small).c_str()), nullptr);
    // Directory offset and strip beyond the file.
    std::string farDirectory = good;
    // The offset becomes at least 0x7F7F7F, more than eight million, in a file of little more than
    // 1280 bytes.
    farDirectory[4] = farDirectory[5] = farDirectory[6] = char(0x7F);
    EXPECT_EQ(loadTiffImage(put("dir.tif", farDirectory).c_str()), nullptr);
    // A strip that starts too near the end of the file for its rows.
    std::string cut = good;
    // Tag 273 is the strip offset. The rows need 64 x 20 = 1280 bytes, but 100 are left from
    // there.
    setTiffValue(cut, 273, uint32_t(cut.size() - 100));
    EXPECT_EQ(loadTiffImage(put("cut.tif", cut).c_str()), nullptr);
}

size_t largestRequest = 0;
// Notes the largest single request, not the sum, and still hands out real memory so that the
// loaders work normally.
void* recordingAlloc(size_t n) {
    largestRequest = std::max(largestRequest, n);
    return malloc(n);
}

// A small file whose header claims a large picture is refused before memory is taken for the picture.
TEST_F(Readers, ClaimedSizesAreHeldAgainstTheFileFirst) {
    std::string bmp = bmpBytes(4, 2, 24, std::vector<uint8_t>(24, 7));
    for (size_t at : {18u, 22u}) bmp[at] = char(0x40), bmp[at + 1] = char(0x1F); // 8000 x 8000, 192 MB
    std::vector<uint8_t> rows(64 * 20, 9);
    std::string tiff = readFile(writeTiff(dir.file("ok.tif"), 64, 20, 8, COMPRESSION_NONE, rows));
    // Tags 256 and 257 are the width and the height; the strip itself stays at 1280 bytes.
    for (uint16_t tag : {256, 257}) setTiffValue(tiff, tag, 12000); // 12000 x 12000, 144 MB
    // Installed after the good files are made and removed before the last comparison, so that
    // later tests get the usual allocator back.
    allocSetTestAllocator(recordingAlloc);
    largestRequest = 0;
    EXPECT_EQ(loadBmpImage(put("claims.bmp", bmp).c_str()), nullptr);
    EXPECT_EQ(loadTiffImage(put("claims.tif", tiff).c_str()), nullptr);
    allocSetTestAllocator(nullptr);
    // A null answer alone would not do: a loader that took the memory first and then found the
    // file short would return null too. One megabyte is far above these small files and far below
    // either claim.
    EXPECT_LT(largestRequest, size_t(1) << 20) << "no block for the claimed picture";
}

void writeJpeg(const std::string& path, int width, int height, int components, const std::vector<uint8_t>& rows) {
    jpeg_compress_struct c{};
    jpeg_error_mgr e{};
    // libjpeg reports through this manager even while creating the object, so it is set first.
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    FILE* f = fopen(path.c_str(), "wb");
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = components;
    c.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // The defaults depend on the input colour space, so that is set before; the quality comes
    // after, as the defaults would overwrite it.
    jpeg_set_defaults(&c);
    // High quality keeps the loss small enough for the tolerances of 8 and 10 used by the test.
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    for (int y = 0; y < height; ++y) {
        JSAMPROW r = const_cast<uint8_t*>(rows.data() + size_t(y) * size_t(width * components));
        jpeg_write_scanlines(&c, &r, 1);
    }
    // Finishing writes out what is still buffered, so it has to come before the file is closed.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    fclose(f);
}

TEST_F(Readers, JpegGreyAndColour) {
    std::vector<uint8_t> grey(16 * 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) grey[size_t(y) * 16 + x] = y < 4 ? 30 : 220; // top half dark
    writeJpeg(dir.file("g.jpg"), 16, 8, 1, grey);
    Block g(loadJpegImage(dir.file("g.jpg").c_str()));
    ASSERT_TRUE(g);
    EXPECT_EQ(dibBlockBits(g.get()), 8);
    EXPECT_NEAR(row(g, 0)[3], 220, 8); // bottom row first
    EXPECT_NEAR(row(g, 7)[3], 30, 8);

    std::vector<uint8_t> red(16 * 16 * 3);
    for (size_t i = 0; i < red.size(); i += 3) red[i] = 250; // red, green 0, blue 0
    writeJpeg(dir.file("c.jpg"), 16, 16, 3, red);
    Block c(loadJpegImage(dir.file("c.jpg").c_str()));
    ASSERT_TRUE(c);
    EXPECT_EQ(dibBlockBits(c.get()), 24);
    EXPECT_NEAR(row(c, 5)[2], 250, 10); // stored blue, green, red
    EXPECT_NEAR(row(c, 5)[0], 0, 10);

    std::string damaged = readFile(dir.file("c.jpg"));
    // Overwrites every third byte from offset 20, which spoils the tables as well as the picture
    // data. The loader must come back with null, although libjpeg's standard handler would end the
    // process on a fatal error.
    for (size_t i = 20; i < damaged.size(); i += 3) damaged[i] = char(0xFF);
    writeFile(dir.file("d.jpg"), damaged);
    EXPECT_EQ(loadJpegImage(dir.file("d.jpg").c_str()), nullptr);
    EXPECT_EQ(loadJpegImage(dir.file("none.jpg").c_str()), nullptr);
}

// Takes rows without padding, in stored order from the bottom, and spreads them to the block's
// stride. A row of 13 one-bit pixels takes (13 + 7) / 8 = 2 bytes.
Block blockOf(int w, int h, int bits, const std::vector<uint8_t>& rows) {
    Block b(dibBlockCreate(w, h, bits));
    const size_t in = (size_t(w) * size_t(bits) + 7) / 8;
    for (int y = 0; y < h; ++y) memcpy(dibBlockPixels(b.get()) + size_t(y) * dibBlockStride(b.get()), &rows[size_t(y) * in], in);
    return b;
}

TEST(DibRotate90, TurnsClockwise) {
    // Stored rows bottom-up: bottom 1 2 3, top 4 5 6. On screen: 4 5 6 over 1 2 3.
    Block b = blockOf(3, 2, 8, {1, 2, 3, 4, 5, 6});
    Block t(dibRotate90(b.get()));
    ASSERT_TRUE(t);
    EXPECT_EQ(dibBlockWidth(t.get()), 2);
    EXPECT_EQ(dibBlockHeight(t.get()), 3);
    // Top row on screen (last stored row) is the old left column read from bottom to top: 1 4.
    EXPECT_EQ(row(t, 2)[0], 1);
    EXPECT_EQ(row(t, 2)[1], 4);
    // In general, old pixel x of stored row y goes to stored row width - 1 - x, column y. The 3 at
    // x 2, row 0 lands in row 0, column 0.
    EXPECT_EQ(row(t, 0)[0], 3);
    EXPECT_EQ(row(t, 0)[1], 6);

    Block c = blockOf(2, 1, 24, {1, 2, 3, 4, 5, 6});
    Block tc(dibRotate90(c.get()));
    // The three bytes of a pixel must move together and keep their order.
    EXPECT_EQ(row(tc, 1)[2], 3); // the left pixel goes to the top
    EXPECT_EQ(row(tc, 0)[0], 4);

    // Two pixels are set in the bottom row: 0x80 is x 0, and 0x08 in the second byte is x 8 + 4 =
    // 12.
    Block one = blockOf(13, 2, 1, {0x80, 0x08, 0x00, 0x00});
    Block t1(dibRotate90(one.get()));
    ASSERT_TRUE(t1);
    EXPECT_EQ(dibBlockWidth(t1.get()), 2);
    EXPECT_EQ(row(t1, 12)[0], 0x80); // old x 0 -> stored row 12, column 0
    EXPECT_EQ(row(t1, 0)[0], 0x80);  // old x 12 -> stored row 0
    // Stored row 5 comes from old x 7, which is clear in both rows. Comparing whole bytes also
    // demands that the unused bits stay zero.
    EXPECT_EQ(row(t1, 5)[0], 0);

    DibBlock* four = dibBlockCreate(2, 2, 8);
    // Byte 14 of the header is the low byte of the depth. The block is made with 8 bits and then
    // relabelled as 4, a depth that the turn must refuse.
    four->header[14] = 4;
    EXPECT_EQ(dibRotate90(four), nullptr);
    dibBlockFree(four);
}

} // namespace
} // namespace cqtest
