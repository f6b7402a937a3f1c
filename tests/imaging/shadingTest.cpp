/*
 * Checks the shading correction: a calibration block becomes gains and black levels in
 * KFactorTable, and correcting a scan line subtracts the black level, multiplies by the gain,
 * divides by 1024, limits the result to 255 and stores it inverted. Rows 0 to 5 of the table are
 * gains, three for each side, and rows 6 and 7 are the black levels of front and back. The table
 * is shared and is not cleared between tests, so a test that depends on it loads a block or fills
 * the rows first. Recalculation works from the loaded block, which therefore has to come before
 * it.
 */
#include "cameraGains.h"
#include "deviceInfo.h"
#include "imagingLog.h"
#include "settingsFile.h"
#include "shadingCorrection.h"
#include "sideFixtures.h"
#include "sideGeometry.h"
#include "tempDir.h"

#include "vectorUnits.h"
#include <cstring>

#include <gtest/gtest.h>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A calibration block: white 200 and black 20 everywhere but for the pixels the test changes.
Bytes calibration() {
    // The block holds six white rows and two black rows of 864 bytes, 6912 together, followed by
    // 96 white and 96 black bytes for the OCR pixels.
    Bytes b(kCalibrationBlockBytes, 0);
    std::fill(b.begin(), b.begin() + 6 * kCameraPixels, 200);
    std::fill(b.begin() + 6 * kCameraPixels, b.begin() + 8 * kCameraPixels, 20);
    std::fill(b.begin() + 6912, b.begin() + 7008, 210);
    std::fill(b.begin() + 7008, b.begin() + 7104, 30);
    return b;
}

// Sets up a full-width front side at 200 dpi with side code 1, which uses gain row 0 and black row
// 6. Tests change single fields of the slot from there.
class Shading : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without this capability the correction is skipped and the data is only inverted.
        deviceInfo().capabilities = kCapabilityOcrCamera;
        slot.reset(allocSideRecord());
        slot->columnBytes = 864;
        slot->mainDescriptor.ResolutionX = 200;
        slot->mainDescriptor.SideCode = 1;
    }
    void TearDown() override {
        deviceInfo().capabilities = 0xFFFF;
        RSet.TRACELEVEL = 0;
    }
    // The parameter is a copy, so the caller keeps its input to compare with the result, which is
    // corrected in place.
    Bytes corrected(Bytes data) {
        EXPECT_EQ(shadingCorrect(slot.get(), data.data(), uint32_t(data.size()), 0, 0), 1);
        return data;
    }
    cqtest::SidePtr slot;
};

TEST_F(Shading, GainsFromTheCalibrationBlock) {
    Bytes b = calibration();
    // A difference of zero cannot be divided by, and a negative one has no meaning as a gain; both
    // pixels take the largest gain instead.
    b[10] = 20;                      // white at the black level: a dead pixel
    b[11] = 10;                      // white below it
    // White 200 less black 199 leaves 1, and 261120 / 1 is beyond the limit, so this pixel is held
    // at kGainMax too.
    b[6 * kCameraPixels + 12] = 199; // a gain of 261120
    b[3 * kCameraPixels + 5] = 100;  // back rows take the back black row
    b[7 * kCameraPixels + 5] = 50;
    b[6912 + 1] = 30; // an OCR pixel white at its black level
    loadKFactorBlock(b.data());
    // 261120 is 255 x 1024: the gain stretches the span between black and white to 255 once the
    // product is divided by 1024.
    EXPECT_EQ(KFactorTable[0][0], 1450) << "261120 / 180, truncated";
    EXPECT_EQ(KFactorTable[0][10], kGainMax);
    EXPECT_EQ(KFactorTable[0][11], kGainMax);
    EXPECT_EQ(KFactorTable[0][12], kGainMax);
    // White 100 less the back's black 50 gives 5222; with the front's black 20 it would be 3264.
    EXPECT_EQ(KFactorTable[3][5], 261120 / 50);
    EXPECT_EQ(KFactorTable[6][12], 199);
    EXPECT_EQ(KFactorTable[7][5], 50);
    EXPECT_EQ(ocrCameraTables().gain[0], 261120 / 180);
    EXPECT_EQ(ocrCameraTables().black[0], 30);
    EXPECT_EQ(ocrCameraTables().gain[1], kGainMax);
    const std::string log = cqtest::imagingLogText();
    // Gains are logged as factors, 1450 / 1024 = 1.42, but black rows as plain levels: row 7 has
    // one pixel at 50, so its mean is (863 x 20 + 50) / 864 = 20.03.
    EXPECT_NE(log.find("MaxFactor - Index 0 Min:1.42, Med:"), std::string::npos);
    EXPECT_NE(log.find("MaxFactor - Index 7 Min:20.00, Med:20.03, Max:50.00, Devstd:"), std::string::npos);
}

TEST_F(Shading, CalibrationDumpWithTraceBit) {
    cqtest::TempDir dir;
    char here[4096];
    // The dump is written to the current directory, so the test works in a temporary one and
    // returns to the old one at the end.
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    Bytes b = calibration();
    for (size_t i = 0; i < 7000; ++i)
        b[i] = uint8_t(i * 13);
    loadKFactorBlock(b.data());
    EXPECT_FALSE(cqtest::fileExists(dir.file("KFactor.dat"))) << "only with bit 0x10";
    RSet.TRACELEVEL = 0x10;
    loadKFactorBlock(b.data());
    const std::string dump = cqtest::readFile(dir.file("KFactor.dat"));
    // Only the eight camera rows are dumped; the OCR levels from byte 6912 on are left out.
    EXPECT_EQ(dump, std::string(b.begin(), b.begin() + 6912));
    EXPECT_NE(cqtest::imagingLogText().find("KFACTOR OCR - Index 1,95:"), std::string::npos);
    ASSERT_EQ(chdir(here), 0);
}

TEST_F(Shading, CorrectedPixels) {
    loadKFactorBlock(calibration().data());
    Bytes line(864, 110);
    line[1] = 5;   // below the black level: black
    line[2] = 200; // the white level: 180 x 1450 / 1024 = 254 with the truncated gain
    line[3] = 255; // beyond it: white
    const Bytes out = corrected(line);
    EXPECT_EQ(out[0], 128) << "(110 - 20) x 1450 / 1024 = 127, stored as 128";
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[2], 1);
    // (255 - 20) x 1450 / 1024 = 332 is limited to 255 and so stored as 0.
    EXPECT_EQ(out[3], 0);
}

// The vector path against the formula, pixel by pixel, over random tables and data.
TEST_F(Shading, EveryPixelFollowsTheFormula) {
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "256-bit registers" : "128-bit registers");
        allowWideVectors(wide);
        std::mt19937 rng(3);
        // Gains are drawn from 1 to kGainMax and black levels from 0 to 255, so both limits of the
        // formula, at 0 and at 255, are reached.
        for (int row = 0; row < kGainRows; ++row)
            for (int i = 0; i < kCameraPixels; ++i)
                KFactorTable[row][i] = row < 6 ? 1 + int32_t(rng() % kGainMax) : int32_t(rng() % 256);
        // The widths include ones that do not divide into whole registers and ones shorter than a
        // register.
        for (int cb : {864, 856, 431, 17, 5}) {
            slot->columnBytes = int16_t(cb);
            // Three and a half lines: the data may end inside a line, and that partial line has to
            // be corrected as well.
            Bytes data(size_t(cb) * 3 + cb / 2);
            for (uint8_t& v : data)
                v = uint8_t(rng());
            const Bytes out = corrected(data);
            for (size_t n = 0; n < data.size(); ++n) {
                // The table position starts again at 0 with each scan line, whatever the register
                // width.
                const int k = int(n % size_t(cb));
                int v = std::max(0, data[n] - KFactorTable[6][k]);
                v = std::min(255, v * KFactorTable[0][k] / 1024);
                ASSERT_EQ(out[n], 255 - v) << cb << " at " << n;
            }
        }
    }
    allowWideVectors(true);
}

TEST_F(Shading, RowsBySideCodeAndResolution) {
    // Each row gets its own values, and black levels alternate between even and odd positions: row
    // 6 holds 60 and 61. A wrong row or a wrong step therefore changes the result.
    for (int row = 0; row < kGainRows; ++row)
        for (int i = 0; i < kCameraPixels; ++i)
            KFactorTable[row][i] = row < 6 ? 1024 * (row + 1) / 8 : row * 10 + i % 2;
    // Codes 1, 2 and 4 choose gain rows 0 to 2 with black row 6; 8, 16 and 32 choose rows 3 to 5
    // with black row 7. Codes 0 and 64 match none of these and fall back to the first gain row of
    // the plane, 0 or 3.
    struct Case {
        int sideCode, plane, resolution, gainRow, blackRow;
    } cases[] = {
        {1, 0, 200, 0, 6},  {2, 0, 200, 1, 6}, {4, 0, 200, 2, 6},  {8, 1, 200, 3, 7}, {16, 1, 200, 4, 7},
        {32, 1, 200, 5, 7}, {0, 0, 200, 0, 6}, {64, 1, 200, 3, 7}, {4, 0, 100, 2, 6}, {4, 0, 127, 2, 6},
    };
    for (const Case& c : cases) {
        slot->mainDescriptor.SideCode = uint8_t(c.sideCode);
        slot->mainDescriptor.ResolutionX = int16_t(c.resolution);
        slot->planeIndex = int16_t(c.plane);
        // The lower resolutions use every second table position: 432 pixels read positions 0, 2,
        // ... 862, all with the even black level.
        const int step = c.resolution == 200 ? 1 : 2;
        slot->columnBytes = int16_t(864 / step / 2 * 2);
        const Bytes out = corrected(Bytes(size_t(slot->columnBytes), 255));
        for (int i = 0; i < slot->columnBytes; ++i) {
            const int k = i * step;
            int v = std::min(255, (255 - KFactorTable[c.blackRow][k]) * KFactorTable[c.gainRow][k] / 1024);
            ASSERT_EQ(out[size_t(i)], 255 - v)
                << "side code " << c.sideCode << " at " << c.resolution << ", pixel " << i;
        }
    }
}

TEST_F(Shading, ColourLinesTakeRedGreenBlueInTurn) {
    for (int row = 0; row < 6; ++row)
        for (int i = 0; i < kCameraPixels; ++i)
            KFactorTable[row][i] = 1024 * (row + 1) / 8;
    // With black at zero, the result depends on the gain row alone.
    std::fill(KFactorTable[6], KFactorTable[6] + kCameraPixels, 0);
    std::fill(KFactorTable[7], KFactorTable[7] + kCameraPixels, 0);
    slot->columnBytes = 4;
    for (int code : {1, 4}) {
        slot->mainDescriptor.SideCode = uint8_t(code);
        Bytes data(4 * 4, 240);
        ASSERT_EQ(shadingCorrect(slot.get(), data.data(), uint32_t(data.size()), 0, 1), 1);
        const int first = code == 1 ? 0 : 3;
        for (int line = 0; line < 4; ++line)
            EXPECT_EQ(data[size_t(line) * 4], 255 - 240 * (first + line % 3 + 1) / 8)
                << code << " line " << line;
    }
}

TEST_F(Shading, WithoutTheOcrCameraOnlyInverted) {
    deviceInfo().capabilities = 0xFFFF;
    EXPECT_EQ(corrected({0, 1, 200, 255}), (Bytes{255, 254, 55, 0}));
}

// A scan line longer than the camera (or at 100 dpi longer than half of it) would read gains beyond
// the table: refused, and the data only inverted.
TEST_F(Shading, LineBeyondTheCameraIsRefused) {
    // 433 pixels at step 2 would reach past position 863 just as 865 do at step 1. A line length
    // of zero is refused too.
    struct Case {
        int columnBytes, resolution;
    } cases[] = {{865, 200}, {433, 100}, {2000, 127}, {0, 200}};
    for (const Case& c : cases) {
        slot->columnBytes = int16_t(c.columnBytes);
        slot->mainDescriptor.ResolutionX = int16_t(c.resolution);
        Bytes data(2048, 10);
        EXPECT_EQ(shadingCorrect(slot.get(), data.data(), uint32_t(data.size()), 0, 0), -1) << c.columnBytes;
        // The data is inverted in spite of the refusal, 255 - 10 = 245, so a caller still gets the
        // usual polarity.
        EXPECT_EQ(data, Bytes(2048, 245));
    }
    EXPECT_NE(cqtest::imagingLogText().find(
                  "E\tshadingCorrect() scan line of 865 pixels at step 1 beyond the camera's 864"),
              std::string::npos);
}

TEST_F(Shading, RecalculationMovesTheWhiteLevelsByTheBlackDrift) {
    Bytes b = calibration();
    b[2] = 255; // white 255 at pixel 2 of row 0: the black level rising to 25 would move it to 260
    loadKFactorBlock(b.data());
    const int32_t blueBefore = KFactorTable[2][0];
    // The new black level is 18 against the downloaded 20, a drift of -2; pixel 2 rises by 5
    // instead.
    Bytes dark(kDarkCaptureBytes, 18);
    for (int l = 0; l < kDarkLines; ++l)
        dark[size_t(l) * kCameraPixels + 2] = 25;
    for (int l = 0; l < kDarkLines; l += 2)
        dark[size_t(l) * kCameraPixels + 1] = 17; // mean 17.5 -> 17
    RSet.TRACELEVEL = 0x2;
    // Rows 0 and 1 are recalculated with black row 6; the end row 2 is not included.
    EXPECT_EQ(recalcKFactor(dark.data(), 0, 2, 6), 1);
    EXPECT_EQ(KFactorTable[6][0], 18);
    EXPECT_EQ(KFactorTable[6][1], 17);
    EXPECT_EQ(KFactorTable[0][0], 261120 / (198 - 18)) << "white 200 - 2, black 18";
    EXPECT_EQ(KFactorTable[1][1], 261120 / (197 - 17));
    EXPECT_EQ(KFactorTable[0][2], 261120 / (255 - 25)) << "the moved white level is clamped to 255";
    EXPECT_EQ(KFactorTable[2][0], blueBefore) << "the blue row keeps its downloaded gain";
    EXPECT_EQ(KFactorTable[3][0], 1450) << "the back rows are another call's";
    EXPECT_NE(cqtest::imagingLogText().find("Idx:001 Delta:03 NewB:020 OldB:017 0:1.416 1.416 1:1.416 1.416"),
              std::string::npos);
    // The drift is taken from the downloaded levels 200 and 20 both times, so repeating the call
    // with the same capture does not move the white level twice.
    EXPECT_EQ(recalcKFactor(dark.data(), 0, 2, 6), 1) << "measured against the download again";
    EXPECT_EQ(KFactorTable[0][0], 261120 / 180);
}

TEST_F(Shading, RecalculationOfRowsOutsideTheTableIsRefused) {
    loadKFactorBlock(calibration().data());
    const Bytes dark(kDarkCaptureBytes, 0);
    // In turn: an end among the black rows, a negative start, an end before the start, a row past
    // the table, and a gain row given as the black row.
    struct Case {
        int first, end, black;
    } cases[] = {{0, 7, 6}, {-1, 2, 6}, {3, 2, 7}, {0, 2, 8}, {0, 2, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(recalcKFactor(dark.data(), c.first, c.end, c.black), -1);
    EXPECT_EQ(recalcKFactor(nullptr, 0, 2, 6), -1);
    // A refused call leaves the black level at 20, although the capture is all zero.
    EXPECT_EQ(KFactorTable[6][0], 20);
}

} // namespace
