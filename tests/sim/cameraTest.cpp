// The camera models: the calibration block of command 49 and the NOT_READY it ends, raw camera values
// that the host's shading turns back into the picture, dead pixels, the step at 100 dpi, and the OCR band
// that IMAGE_DECO_READY waits for.
#include "hostFixture.h"
#include "testPictures.h"

using cqtest::be32;
using cqtest::Bytes;
using cqtest::TestPacket;

namespace {

const char* kQuick = "[Timing]\nCodeLineMs=0\nDecoMs=0\nEndorseMs=0\nImageMs=0\nPocketMs=0\n";

class CameraTest : public cqtest::HostFixture {
  protected:
    // The checks below rest on these numbers: white near 200, black 20, and dead camera pixels 5
    // and 700.
    cqsim::SimConfig simConfig() override {
        cqsim::SimConfig c;
        c.configText = "[Device]\nPreset=ocrcam\nNotReadyAtStart=1\n[Calibration]\nWhite=200\nBlack=20\n"
                       "DeadPixels=5,700\n";
        return c;
    }
    // The acknowledge must be read before the bulk data. Tests that start a document call this
    // first, because the device reports NOT_READY until the block has been read.
    Bytes gains() {
        EXPECT_EQ(ack(49, 0), (Bytes{49, 6}));
        return bulk(65532);
    }
    // The host's shading of a raw value at camera pixel k: the gain from the block's white and black.
    static uint8_t shade(const Bytes& block, int row, int side, size_t k, uint8_t raw) {
        // The block opens with six white rows of 864 bytes, one for each light, 6 * 864 = 5184.
        // The black row of side 0 follows at 5184 and that of side 1 at 6048.
        int w = block[size_t(row) * 864 + k], b = block[(side ? 6048 : 5184) + k];
        // The gain is fixed point with 1024 as one, and 261120 is 255 * 1024. White 200 and black
        // 20 give 261120 / 180 = 1450, so raw 200 becomes 180 * 1450 / 1024 = 254. A dead pixel
        // has white equal to black and takes the cap of 20480, which also avoids a division by
        // zero.
        int gain = w > b ? std::min(261120 / (w - b), 20480) : 20480;
        int v = std::max(0, raw - b) * gain / 1024;
        return uint8_t(std::min(v, 255));
    }
};

TEST_F(CameraTest, TheCalibrationBlockEndsTheWaitAndShadesTheRawValuesBack) {
    EXPECT_EQ(stat() & 0x4000, 0x4000) << "NOT_READY until the host has its gains";
    Bytes block = gains();
    EXPECT_EQ(stat() & 0x4000, 0);
    for (size_t k : {0u, 1u, 100u, 863u}) {
        for (int row = 0; row < 6; ++row)
            EXPECT_NEAR(block[size_t(row) * 864 + k], 200, 5) << "white ripple of row " << row;
        EXPECT_EQ(block[5184 + k], 20);
        EXPECT_EQ(block[6048 + k], 20);
    }
    EXPECT_EQ(block[5], 20) << "a dead pixel's white is its black";
    EXPECT_EQ(block[6912], 210);
    EXPECT_EQ(block[7008 + 95], 15);
    EXPECT_EQ(block[7104], 0);

    constexpr uint32_t w = 300, h = 420;
    // At 200 dpi 38.1 mm by 53.34 mm is exactly 300 by 420, so picture pixels and camera pixels
    // match one to one without scaling.
    dir().write("front.pgm", cqtest::pnm(w, h, 1, cqtest::noise));
    sim().loadStackText(
        std::string(kQuick) +
        "[Doc1]\nWidthMM=38.1\nHeightMM=53.34\nLeadInMM=3\nFront=file:" + dir().file("front.pgm") + "\n");
    TestPacket p;
    p.readMode = 0;
    p.frontHeight = h;
    p.lights = 0x01; // front green: white row 1
    sendPacket(p);
    ASSERT_EQ(start(), 6);
    pollUntil(0x10, 0x10);
    // The 3 mm of lead-in are 24 lines of h bytes, so this address is the document's first line.
    EXPECT_EQ(setAddress(24 * h, 1), 6);
    Bytes raw = bulk(w * h);
    int worst = 0;
    for (uint32_t k = 0; k < w; ++k)
        for (uint32_t j = 0; j < h; ++j) {
            // Shading cannot recover a dead pixel, since its raw value is its black. Pixel 5 is
            // checked on its own below; j stops at 419, so 700 is not reached here.
            if (j == 5 || j == 700) continue;
            int v = shade(block, 1, 0, j, raw[k * h + j]);
            // The data comes one picture column per line, from the right edge and bottom up: k =
            // 0, j = 0 is picture pixel (299, 419).
            worst = std::max(worst, std::abs(v - cqtest::noise(w - 1 - k, h - 1 - j, 0)));
        }
    EXPECT_LE(worst, 1) << "the camera's raw values, shaded as the host does, give the picture";
    EXPECT_EQ(raw[10 * h + 5], 20) << "a dead pixel reads its black";
}

TEST_F(CameraTest, AtOneHundredDpiEveryOtherCameraPixelIsUsed) {
    Bytes block = gains();
    sim().loadStackText(std::string(kQuick) + "[Doc1]\nPattern=flat\nPaper=200\n");
    TestPacket p;
    p.readMode = 0;
    p.resolution[0] = 100;
    p.factor[0] = 100;
    p.frontHeight = 416;
    sendPacket(p);
    ASSERT_EQ(start(), 6);
    pollUntil(0x10, 0x10);
    EXPECT_EQ(setAddress(40 * 416, 1), 6);
    Bytes line = bulk(416);
    for (size_t pixel : {0u, 1u, 17u, 100u, 300u}) {
        // Output pixel n takes camera pixel 2n, so pixel 300 uses the white of 600. The dead
        // pixels stay out of the list: 5 is odd, and 700 would be pixel 350.
        int white = block[2 * pixel], black = 20; // row 0: the front's red light
        // Adding 254 before dividing by 255 rounds up. With a white of exactly 200, paper 200
        // gives (180 * 200 + 254) / 255 = 142, and a raw value of 162.
        EXPECT_EQ(line[pixel], black + ((white - black) * 200 + 254) / 255) << "pixel " << pixel;
    }
}

TEST_F(CameraTest, DecoReadyWaitsForTheBandToo) {
    gains();
    sim().loadStackText(std::string(kQuick) + "[Doc1]\nPattern=flat\nPaper=200\nTrack=10\n");
    TestPacket p;
    p.readMode = 0;
    sendPacket(p);
    ASSERT_EQ(start(), 6);
    pollUntil(0x10, 0x10);
    EXPECT_EQ(setAddress(0, 1), 6);
    // The mask covers both ready bits: 0x10 must have cleared with the images while 0x400 still
    // stands for the band.
    EXPECT_EQ(stat() & 0x0410, 0x0400) << "images taken, the band not yet read";
    // 175 mm: 1378 lines and 16 of track, 1396 columns of 96 samples.
    const uint32_t total = 1396 * 96;
    Bytes band;
    // The total is 134016 bytes, so two full blocks leave 3072 for the last one, which is asked
    // for as block 255.
    for (auto [block, count] :
         {std::pair<uint8_t, uint32_t>{0, 65472}, {1, 65472}, {255, total - 2 * 65472}}) {
        host->command(38, block, be32(count));
        plat::usb::Transfer t;
        Bytes b = host->bulk(count, &t);
        ASSERT_EQ(b.size(), count) << "block " << int(block);
        band.insert(band.end(), b.begin(), b.end());
    }
    EXPECT_EQ(Bytes(band.begin(), band.begin() + 4), be32(total));
    // Raw samples run from black 15 to white 210, rounded up as for the camera: paper 200 reads 15
    // + 153 = 168 and track 10 reads 15 + 8 = 23.
    uint8_t paper = uint8_t(15 + ((210 - 15) * 200 + 254) / 255),
            track = uint8_t(15 + ((210 - 15) * 10 + 254) / 255);
    EXPECT_EQ(band[100 * 96 + 50], paper) << "raw samples of the OCR head";
    // Column 5 lies within the 16 lines of track that come before the document.
    EXPECT_EQ(band[5 * 96 + 50], track) << "the lead-in is track";
    EXPECT_EQ(stat() & 0x0400, 0) << "deco clears once the band was read to its end";
}

} // namespace
