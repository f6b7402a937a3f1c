/*
 * Checks the JPEG compressor and reader against cjpeg and djpeg, which run as separate processes
 * on files in a temporary folder. Computed pictures go through the compressor, and the code is
 * decoded by djpeg or compared with cjpeg's; files made by cjpeg go the other way, into the
 * reader. The fixture makes a new compressor and reader for each test and skips it if the tools
 * are not installed. Tests that install their own allocator put the normal one back before they
 * check results, so that a failed check cannot leave it in place.
 */
#include "allocator.h"
#include "jpegGlue.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "imagingLog.h"
#include "tempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Pnm {
    int width = 0, height = 0, channels = 0;
    Bytes data; // top-down rows; P6 is red, green, blue
};

bool haveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

Pnm readPnm(const std::string& text) {
    Pnm p;
    int maxval = 0, consumed = 0;
    char magic[3] = {};
    // %n stores how many characters were read and is not counted in the result, so a complete
    // header gives 4.
    if (std::sscanf(text.c_str(), "%2s %d %d %d%n", magic, &p.width, &p.height, &maxval, &consumed) != 4)
        return p;
    p.channels = std::string(magic) == "P6" ? 3 : 1;
    // Exactly one white-space byte follows the maximum value, and the next byte may already be a
    // pixel that looks like white space. For a header of P5, 8 8 and 255 on three lines, consumed
    // is 10 and the pixels start at 11.
    const size_t start = size_t(consumed) + 1;
    const size_t size = size_t(p.width) * p.height * p.channels;
    if (text.size() < start + size) return Pnm{};
    p.data.assign(text.begin() + long(start), text.begin() + long(start + size));
    return p;
}

// The independent decoder's view of a JPEG stream.
Pnm djpeg(const cqtest::TempDir& dir, const uint8_t* data, size_t size) {
    const std::string in = dir.file("djpeg-in.jpg"), out = dir.file("djpeg-out.pnm");
    cqtest::writeFile(in, std::string(reinterpret_cast<const char*>(data), size));
    // djpeg also ends with a nonzero status when it only warns, so a damaged stream gives an empty
    // picture and not a half-right one. Returning here also keeps the output of an earlier call
    // from being read.
    if (std::system(("djpeg -pnm -outfile '" + out + "' '" + in + "' 2>/dev/null").c_str()) != 0) return {};
    return readPnm(cqtest::readFile(out));
}

// A JPEG file made by the independent encoder from PNM rows (top-down).
std::string cjpeg(const cqtest::TempDir& dir, const std::string& name, int w, int h, int channels,
                  const Bytes& rows, int quality = 90) {
    const std::string pnm = dir.file(name + ".pnm"), jpg = dir.file(name);
    std::string text = std::string(channels == 3 ? "P6" : "P5") + "\n" + std::to_string(w) + " " +
                       std::to_string(h) + "\n255\n";
    text.append(rows.begin(), rows.end());
    cqtest::writeFile(pnm, text);
    EXPECT_EQ(
        std::system(
            ("cjpeg -quality " + std::to_string(quality) + " -outfile '" + jpg + "' '" + pnm + "'").c_str()),
        0);
    return jpg;
}

double psnr(const Bytes& a, const Bytes& b) {
    // Pictures of different sizes score 0 and so fail the threshold; identical ones score 99,
    // since the division below would be by zero. The 35 dB asked for in the tests allow a mean
    // squared error of about 20.6, or some 4.5 grey levels.
    if (a.size() != b.size() || a.empty()) return 0;
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i)
        se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / se);
}

// A smooth grey picture with a distinct top row, top-down.
Bytes greyPicture(int w, int h) {
    Bytes v(size_t(w) * h);
    // Rows 0 to 7 are a flat 20 and the others lie between 40 and 239, so a picture turned upside
    // down shows in its first row.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[size_t(y) * w + x] = uint8_t(y < 8 ? 20 : (x * 3 + y * 2) % 200 + 40);
    return v;
}

Bytes flipRows(const Bytes& v, size_t stride) {
    Bytes f(v.size());
    const size_t h = v.size() / stride;
    for (size_t y = 0; y < h; ++y)
        std::copy_n(v.begin() + long(y * stride), stride, f.begin() + long((h - 1 - y) * stride));
    return f;
}

class JpegTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!haveTool("djpeg") || !haveTool("cjpeg"))
            GTEST_SKIP() << "djpeg and cjpeg (libjpeg-turbo-progs) needed";
        c = jpegCompressorCreate();
        r = jpegReaderCreate();
        ASSERT_NE(c, nullptr);
        ASSERT_NE(r, nullptr);
    }
    void TearDown() override {
        jpegCompressorFree(c);
        jpegReaderFree(r);
    }
    // Copies the code, because the block belongs to the compressor and the next image is written
    // over it.
    Bytes output() const {
        const uint8_t* data = nullptr;
        size_t size = 0;
        EXPECT_EQ(jpegGetOutput(c, &data, &size), 1);
        return data ? Bytes(data, data + size) : Bytes{};
    }
    cqtest::TempDir dir;
    // Null until SetUp gets past the tool check: googletest runs TearDown after a skip too.
    JpegCompressor* c = nullptr;
    JpegReader* r = nullptr;
};

TEST_F(JpegTest, GreyRowsBottomUpComeOutTopRowFirst) {
    const int w = 160, h = 96;
    const Bytes picture = greyPicture(w, h);
    const Bytes bottomUp = flipRows(picture, w);
    jpegSetQuality(c, 95);
    const int n = jpegCompressRows(c, bottomUp.data(), w, h);
    ASSERT_GT(n, 0);
    const Bytes jpg = output();
    ASSERT_EQ(jpg.size(), size_t(n));
    EXPECT_EQ(jpg[0], 0xFF);
    EXPECT_EQ(jpg[1], 0xD8);
    EXPECT_EQ(jpg[jpg.size() - 2], 0xFF);
    EXPECT_EQ(jpg[jpg.size() - 1], 0xD9);
    const Pnm d = djpeg(dir, jpg.data(), jpg.size());
    ASSERT_EQ(d.width, w);
    ASSERT_EQ(d.height, h);
    ASSERT_EQ(d.channels, 1);
    EXPECT_GT(psnr(d.data, picture), 35.0);
    // Column 5 of the top row is 20; had the rows not been turned over, the bottom row's (15 +
    // 190) % 200 + 40 = 45 would be here.
    EXPECT_NEAR(d.data[5], 20, 4) << "the top row is the last row of the buffer";
}

// Grey code is what the independent encoder makes of the same picture, byte for byte, for sizes that
// are and are not whole blocks, rows lying either way and rows longer than the picture.
TEST_F(JpegTest, GreyCodeIsTheIndependentEncodersByteForByte) {
    struct Case {
        int w, h, quality;
        size_t pad; // bytes after each row
        bool bottomUp;
    };
    // 8 x 8 and 64 x 16 are whole blocks of 8; 7 x 9 ends in the middle of a block both ways, 832
    // x 1153 only downwards.
    const Case cases[] = {{1, 1, 70, 0, true},   {7, 9, 70, 0, true},    {8, 8, 95, 0, true},
                          {9, 7, 70, 3, false},  {17, 33, 95, 0, false}, {64, 16, 70, 5, true},
                          {1150, 551, 70, 0, true}, {832, 1153, 70, 2, false}};
    for (const Case& k : cases) {
        // Noise over a ramp, with the last column and the last row set apart, so that padding them
        // any other way than the encoder does changes the code.
        Bytes picture(size_t(k.w) * k.h);
        uint32_t x = uint32_t(k.w * 31 + k.h);
        for (int y = 0; y < k.h; ++y)
            for (int col = 0; col < k.w; ++col) {
                // A fixed generator, so each run sees the same picture. The top 5 bits add 0 to 31
                // to a ramp of 0 to 159, so the sum stays within a byte.
                x = x * 1103515245 + 12345;
                uint8_t v = uint8_t((col * 5 + y * 3) % 160 + (x >> 27));
                if (col == k.w - 1) v = 250;
                if (y == k.h - 1) v = uint8_t(10 + col % 7);
                picture[size_t(y) * k.w + col] = v;
            }
        const size_t stride = size_t(k.w) + k.pad;
        // The bytes between the rows have a value of their own, so code that took them for pixels
        // would differ.
        Bytes rows(stride * k.h, 0x99);
        for (int y = 0; y < k.h; ++y)
            std::copy_n(picture.begin() + long(size_t(y) * k.w), k.w,
                        rows.begin() + long(size_t(k.bottomUp ? k.h - 1 - y : y) * stride));
        jpegSetQuality(c, k.quality);
        ASSERT_GT(jpegCompressImage(c, rows.data(), k.w, k.h, stride, 1, k.bottomUp), 0);
        const std::string theirs =
            cqtest::readFile(cjpeg(dir, "theirs.jpg", k.w, k.h, 1, picture, k.quality));
        const Bytes ours = output();
        EXPECT_TRUE(ours == Bytes(theirs.begin(), theirs.end()))
            << k.w << " x " << k.h << ", quality " << k.quality << ": " << ours.size() << " bytes against "
            << theirs.size();
    }
}

TEST_F(JpegTest, BaselineTablesAndQuality) {
    const Bytes picture = greyPicture(64, 64);
    std::vector<size_t> sizes;
    // At quality 10 libjpeg multiplies its standard tables by 5, so an entry of 121 becomes 605.
    // Baseline JPEG allows 255 at most, so the frame stays baseline only if larger entries are cut
    // to that.
    for (int q : {10, 50, 95}) {
        jpegSetQuality(c, q);
        ASSERT_GT(jpegCompressRows(c, picture.data(), 64, 64), 0);
        const Bytes jpg = output();
        sizes.push_back(jpg.size());
        bool sof0 = false;
        // Looks for the first frame header. Markers C0 to CF are frame headers except C4, C8 and
        // CC, which have other meanings; C0 is the baseline one, while C2, for example, is
        // progressive.
        for (size_t i = 0; i + 1 < jpg.size(); ++i)
            if (jpg[i] == 0xFF && (jpg[i + 1] & 0xF0) == 0xC0 && jpg[i + 1] != 0xC4 && jpg[i + 1] != 0xC8 &&
                jpg[i + 1] != 0xCC) {
                sof0 = jpg[i + 1] == 0xC0;
                break;
            }
        EXPECT_TRUE(sof0) << "quality " << q << ": baseline frame";
    }
    EXPECT_LT(sizes[0], sizes[1]);
    EXPECT_LT(sizes[1], sizes[2]);
}

TEST_F(JpegTest, BlueGreenRedPixelsKeepTheirColours) {
    // Left half red, right half blue, in the byte order blue, green, red; rows padded to 4 bytes.
    const int w = 30, h = 16;
    // 30 pixels take 90 bytes, rounded up to 92, which leaves 2 bytes of padding per row.
    const size_t stride = (size_t(w) * 3 + 3) / 4 * 4;
    Bytes bgr(stride * h, 0x55);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &bgr[y * stride + x * 3];
            p[0] = x < w / 2 ? 0 : 255;
            p[1] = 0;
            p[2] = x < w / 2 ? 255 : 0;
        }
    jpegSetQuality(c, 90);
    ASSERT_GT(jpegCompressImage(c, bgr.data(), w, h, stride, 3, false), 0);
    const Bytes jpg = output();
    const Pnm d = djpeg(dir, jpg.data(), jpg.size());
    ASSERT_EQ(d.channels, 3);
    // Both samples lie in row 8 near the outer edges, away from the border at column 15, where
    // colour stored at a lower resolution may run together. djpeg gives red first, so index 0 is
    // red and index 2 blue.
    const uint8_t* left = &d.data[(8 * w + 3) * 3];
    const uint8_t* right = &d.data[(8 * w + w - 3) * 3];
    EXPECT_GT(left[0], 200);
    EXPECT_LT(left[2], 60) << "red stays red";
    EXPECT_GT(right[2], 200);
    EXPECT_LT(right[0], 60) << "blue stays blue";

    // And back through our reader, blue-green-red again.
    const std::string file = dir.file("colour.jpg");
    cqtest::writeFile(file, std::string(jpg.begin(), jpg.end()));
    uint8_t* px = jpegDecodeFileBgr(r, file.c_str(), 0);
    ASSERT_NE(px, nullptr);
    // The reader's rows have no padding here, 90 bytes each, and blue comes first, so index 2 is
    // red.
    EXPECT_GT(px[(8 * w + 3) * 3 + 2], 200);
    EXPECT_LT(px[(8 * w + 3) * 3 + 0], 60);
    EXPECT_GT(px[(8 * w + w - 3) * 3 + 0], 200);
    Lfree(px);
}

std::atomic<int> allocations{0};
void* countingAlloc(size_t n) {
    ++allocations;
    return std::malloc(n);
}

TEST_F(JpegTest, SecondImageReusesTheBlock) {
    const Bytes big = greyPicture(200, 150);
    const Bytes small = greyPicture(40, 30);
    ASSERT_GT(jpegCompressRows(c, big.data(), 200, 150), 0);
    const uint8_t* first = nullptr;
    size_t firstSize = 0;
    jpegGetOutput(c, &first, &firstSize);
    allocSetTestAllocator(countingAlloc);
    // Zeroed after the big image has made the block, so only what the second image allocates is
    // counted.
    allocations = 0;
    const int n = jpegCompressRows(c, small.data(), 40, 30);
    const int made = allocations;
    allocSetTestAllocator(nullptr);
    ASSERT_GT(n, 0);
    const uint8_t* second = nullptr;
    size_t secondSize = 0;
    jpegGetOutput(c, &second, &secondSize);
    EXPECT_EQ(second, first) << "same block";
    EXPECT_EQ(secondSize, size_t(n));
    EXPECT_LT(secondSize, firstSize);
    EXPECT_EQ(made, 0) << "no allocation after the first image";
    const Pnm d = djpeg(dir, second, secondSize);
    EXPECT_EQ(d.width, 40);
    // A released block is made again by the next image.
    EXPECT_EQ(jpegMemDestRelease(c), 1);
    EXPECT_GT(jpegCompressRows(c, small.data(), 40, 30), 0);
}

TEST_F(JpegTest, CodeLargerThanTheFirstBlockGrowsIt) {
    // Noise at quality 100 codes to more than the 800000 bytes of the first block.
    const int w = 1200, h = 1000;
    Bytes noise(size_t(w) * h);
    uint32_t x = 12345;
    for (uint8_t& v : noise) {
        x = x * 1103515245 + 12345;
        // The high byte, since the low bits of such a generator repeat after a short cycle and
        // would compress too well.
        v = uint8_t(x >> 24);
    }
    jpegSetQuality(c, 100);
    const int n = jpegCompressRows(c, noise.data(), w, h);
    ASSERT_GT(n, int(kJpegOutputBlock));
    const Bytes jpg = output();
    const Pnm d = djpeg(dir, jpg.data(), jpg.size());
    EXPECT_EQ(d.width, w);
    EXPECT_EQ(d.height, h);
}

// Lets the first output block through and refuses anything larger, so the compression fails at the
// moment the block has to grow.
void* noLargeBlocks(size_t n) {
    return n > kJpegOutputBlock ? nullptr : std::malloc(n);
}

TEST_F(JpegTest, FullBlockFailsTheCompressionAndNothingElse) {
    const int w = 1200, h = 1000;
    Bytes noise(size_t(w) * h);
    uint32_t x = 777;
    for (uint8_t& v : noise) {
        x = x * 1103515245 + 12345;
        v = uint8_t(x >> 24);
    }
    jpegSetQuality(c, 100);
    allocSetTestAllocator(noLargeBlocks);
    const int n = jpegCompressRows(c, noise.data(), w, h);
    const std::string file = cjpeg(dir, "small.jpg", 20, 20, 1, greyPicture(20, 20));
    uint8_t* decoded = jpegDecodeFile(r, file.c_str(), 0);
    allocSetTestAllocator(nullptr);
    EXPECT_EQ(n, -1);
    EXPECT_NE(cqtest::imagingLogText().find("Output file write error"), std::string::npos);
    EXPECT_NE(decoded, nullptr);
    Lfree(decoded);
    const Bytes small = greyPicture(40, 30);
    ASSERT_GT(jpegCompressRows(c, small.data(), 40, 30), 0) << "the compressor is usable again";
    const Bytes jpg = output();
    EXPECT_EQ(djpeg(dir, jpg.data(), jpg.size()).width, 40);
}

void* noMemory(size_t) {
    return nullptr;
}

TEST_F(JpegTest, NoMemoryForTheImageGivesNoBuffer) {
    const std::string file = cjpeg(dir, "img.jpg", 20, 20, 1, greyPicture(20, 20));
    allocSetTestAllocator(noMemory);
    uint8_t* px = jpegDecodeFile(r, file.c_str(), 0);
    JpegCompressor* none = jpegCompressorCreate(); // the compressor itself is not from the device heap
    const Bytes picture = greyPicture(8, 8);
    // Creating the compressor succeeds; only here, where the output block is first needed, does
    // the lack of memory show.
    const int n = jpegCompressRows(none, picture.data(), 8, 8);
    allocSetTestAllocator(nullptr);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(n, -1) << "no output block";
    jpegCompressorFree(none);
}

TEST_F(JpegTest, RefusesRowsItCannotCompress) {
    const Bytes picture = greyPicture(8, 8);
    EXPECT_EQ(jpegCompressRows(c, picture.data(), 0, 8), -1);
    EXPECT_EQ(jpegCompressRows(c, picture.data(), 8, 0), -1);
    EXPECT_EQ(jpegCompressRows(nullptr, picture.data(), 8, 8), -1);
    EXPECT_EQ(jpegCompressImage(c, picture.data(), 4, 4, 8, 2, false), -1) << "two components";
    EXPECT_EQ(jpegCompressImage(c, picture.data(), 4, 4, 11, 3, false), -1) << "rows shorter than 3 x width";
    // JPEG stores width and height in 16 bits. The picture has only 64 bytes, so the refusal has
    // to come before the row is read.
    EXPECT_EQ(jpegCompressImage(c, picture.data(), 70000, 1, 70000, 1, false), -1);
    EXPECT_GT(jpegCompressRows(c, picture.data(), 8, 8), 0) << "still usable";
}

TEST_F(JpegTest, DensityIsTheResolution) {
    const Bytes picture = greyPicture(16, 16);
    ASSERT_GT(jpegCompressRows(c, picture.data(), 16, 16), 0);
    Bytes jpg = output();
    // The unit is byte 13, after the two markers (4 bytes), the length (2), the name JFIF with its
    // zero (5) and the version (2). The two densities follow, high byte first: 200 is 00 C8 and
    // 300 is 01 2C.
    EXPECT_EQ(jpg[13], 0) << "the library's default: aspect ratio only";
    ASSERT_EQ(jpegSetDensity(c, 200, 300), 1);
    ASSERT_GT(jpegCompressRows(c, picture.data(), 16, 16), 0);
    jpg = output();
    EXPECT_EQ(Bytes(jpg.begin() + 13, jpg.begin() + 18), (Bytes{0, 0x00, 0xC8, 0x01, 0x2C}))
        << "the unit as the library writes it";
    EXPECT_EQ(jpegSetDensity(c, 70000, 1), 0);
}

TEST_F(JpegTest, DecodesFilesTopDownOrBottomUp) {
    const int w = 48, h = 40;
    const Bytes picture = greyPicture(w, h);
    const std::string file = cjpeg(dir, "grey.jpg", w, h, 1, picture, 95);
    EXPECT_EQ(jpegReadHeader(r, file.c_str()), 1);
    EXPECT_EQ(jpegReaderWidth(r), w);
    EXPECT_EQ(jpegReaderHeight(r), h);
    for (int bottomUp : {0, 1}) {
        uint8_t* px = jpegDecodeFile(r, file.c_str(), bottomUp);
        ASSERT_NE(px, nullptr);
        Bytes got(px, px + size_t(w) * h);
        Lfree(px);
        if (bottomUp) got = flipRows(got, w);
        EXPECT_GT(psnr(got, picture), 35.0) << "bottom-up " << bottomUp;
        EXPECT_EQ(jpegFileSrcBuffer(r), nullptr) << "the file block is freed after decoding";
    }
}

TEST_F(JpegTest, ColourFileDecodesToGreyWithinItsBuffer) {
    // Grey takes 33 * 21 = 693 bytes, while the same pixels in colour would take 2079 and run over
    // a block made for grey.
    const int w = 33, h = 21;
    Bytes rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(i * 7);
    const std::string file = cjpeg(dir, "colour.jpg", w, h, 3, rgb);
    uint8_t* px = jpegDecodeFile(r, file.c_str(), 1);
    ASSERT_NE(px, nullptr) << "one byte per pixel: the library converts to grey";
    Lfree(px);
}

// libjpeg's own error handler ends the process, so a null buffer here shows that a fatal error
// comes back to the caller. The cases break at different points, and the good file after each one
// shows that the reader is not left half way through the bad one.
TEST_F(JpegTest, CorruptFilesFailWithoutEndingTheProcess) {
    const int w = 64, h = 48;
    const std::string good = cjpeg(dir, "good.jpg", w, h, 1, greyPicture(w, h));
    const std::string bytes = cqtest::readFile(good);
    std::string precision = bytes;
    for (size_t i = 0; i + 4 < precision.size(); ++i)
        if (uint8_t(precision[i]) == 0xFF && uint8_t(precision[i + 1]) == 0xC0) {
            // After the marker FF C0 come two bytes of length, then the precision, hence i + 4.
            precision[i + 4] = 12; // sample precision the library does not decode
            break;
        }
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"not a JPEG file", "GIF89a, certainly no JPEG data here"},
        {"header cut short", bytes.substr(0, 30)},
        {"twelve-bit samples", precision},
        {"only a start marker", std::string("\xFF\xD8", 2)},
    };
    for (const auto& k : cases) {
        const std::string file = dir.file("bad.jpg");
        cqtest::writeFile(file, k.content);
        EXPECT_EQ(jpegDecodeFile(r, file.c_str(), 0), nullptr) << k.name;
        EXPECT_EQ(jpegReadHeader(r, file.c_str()), 0) << k.name;
        EXPECT_EQ(jpegFileSrcBuffer(r), nullptr) << k.name << ": the file block is released";
        // The same reader reads a good file next.
        uint8_t* px = jpegDecodeFile(r, good.c_str(), 0);
        EXPECT_NE(px, nullptr) << k.name;
        Lfree(px);
    }
    EXPECT_NE(cqtest::imagingLogText().find("Not a JPEG file"), std::string::npos)
        << "the library's messages are in the trace log";
}

TEST_F(JpegTest, FileCutShortDecodesToItsEnd) {
    const int w = 64, h = 64;
    const std::string file = cjpeg(dir, "cut.jpg", w, h, 1, greyPicture(w, h));
    std::string bytes = cqtest::readFile(file);
    // libjpeg treats the lost end as a warning and fills up the rest, so the decoder returns a
    // buffer, unlike for a header cut short.
    cqtest::writeFile(file, bytes.substr(0, bytes.size() * 2 / 3));
    uint8_t* px = jpegDecodeFile(r, file.c_str(), 0);
    ASSERT_NE(px, nullptr);
    EXPECT_NEAR(px[3], 20, 6) << "the rows before the cut are there";
    Lfree(px);
    EXPECT_NE(cqtest::imagingLogText().find("Premature end of JPEG file"), std::string::npos);
}

TEST_F(JpegTest, EmptyOrMissingFileIsNotLoaded) {
    const std::string empty = dir.file("empty.jpg");
    cqtest::writeFile(empty, "");
    EXPECT_EQ(jpegFileSrc(r, empty.c_str()), 0);
    EXPECT_EQ(jpegFileSrcBuffer(r), nullptr);
    EXPECT_EQ(jpegDecodeFile(r, empty.c_str(), 0), nullptr);
    EXPECT_EQ(jpegReadHeader(r, empty.c_str()), 0);
    EXPECT_EQ(jpegFileSrc(r, dir.file("missing.jpg").c_str()), kJpegNoOpen);
    EXPECT_EQ(jpegFileSrc(r, dir.path().c_str()), kJpegNoSize) << "a folder";
    EXPECT_EQ(jpegDecodeFile(r, dir.file("missing.jpg").c_str(), 0), nullptr);
    EXPECT_EQ(jpegFileSrcRelease(r), 1);
    EXPECT_EQ(jpegFileSrcRelease(nullptr), 0);
}

TEST_F(JpegTest, HeaderCacheByExactName) {
    const std::string lower = cjpeg(dir, "page.jpg", 40, 30, 1, greyPicture(40, 30));
    const std::string upper = cjpeg(dir, "PAGE.jpg", 56, 20, 1, greyPicture(56, 20));
    EXPECT_EQ(jpegFileWidth(r, lower.c_str()), 40);
    // Replaced behind the cache's back: the same name answers from the cache, without reading.
    cjpeg(dir, "page.jpg", 72, 12, 1, greyPicture(72, 12));
    EXPECT_EQ(jpegFileWidth(r, lower.c_str()), 40);
    // Also from the entry stored by the first question: 30, not the 12 of the new file.
    EXPECT_EQ(jpegFileHeight(r, lower.c_str()), 30);
    EXPECT_EQ(jpegFileWidth(r, upper.c_str()), 56) << "another letter case is another name";
    EXPECT_EQ(jpegFileHeight(r, upper.c_str()), 20);
    // A new reader empties the cache.
    JpegReader* other = jpegReaderCreate();
    // The cache is shared by the readers, not kept in each one, so creating another reader makes
    // the next question read the file again and find 72.
    EXPECT_EQ(jpegFileWidth(other, lower.c_str()), 72);
    // A file that cannot be read answers 0, not another file's size.
    EXPECT_EQ(jpegFileWidth(other, dir.file("none.jpg").c_str()), 0);
    EXPECT_EQ(jpegFileHeight(other, dir.file("none.jpg").c_str()), 0);
    jpegReaderFree(other);
    // Both arguments are null here and the code for the name comes back, so the name is checked
    // first; -18 stands for the reader.
    EXPECT_EQ(jpegFileWidth(nullptr, nullptr), -19) << "no name before no reader";
    EXPECT_EQ(jpegFileWidth(nullptr, lower.c_str()), -18);
    EXPECT_EQ(jpegReadHeader(nullptr, nullptr), -19);
    EXPECT_EQ(jpegReadHeader(nullptr, lower.c_str()), -18);
    EXPECT_EQ(jpegReaderFree(nullptr), 0);
}

TEST_F(JpegTest, HeaderCacheSharedByThreads) {
    const std::string a = cjpeg(dir, "a.jpg", 40, 30, 1, greyPicture(40, 30));
    const std::string b = cjpeg(dir, "b.jpg", 56, 20, 1, greyPicture(56, 20));
    std::vector<JpegReader*> readers;
    for (int i = 0; i < 4; ++i)
        readers.push_back(jpegReaderCreate());
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // i is copied because the loop changes it while the threads run. Adding i to k makes
    // neighbouring threads ask for different files in the same round, so both names are in demand
    // at once.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 50; ++k) {
                const bool useA = (k + i) % 2 == 0;
                const char* name = useA ? a.c_str() : b.c_str();
                // Width and height are two separate calls, and another thread may ask for the
                // other file in between, so each answer has to belong to the name it was given.
                if (jpegFileWidth(readers[i], name) != (useA ? 40 : 56)) ++wrong;
                if (jpegFileHeight(readers[i], name) != (useA ? 30 : 20)) ++wrong;
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (JpegReader* x : readers)
        jpegReaderFree(x);
    EXPECT_EQ(wrong, 0) << "a name is never paired with another file's size";
}

} // namespace
