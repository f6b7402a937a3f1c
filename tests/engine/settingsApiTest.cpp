/*
 * Drives the public setters of the library and checks their result codes along with what they
 * leave in RSet, the scan settings and the side records. Many answer 1 for accepted and a negative
 * code for refused, while some return the previous value instead. Several store their arguments
 * one by one and stop at a bad one, so a refused call can still have changed something. The tests
 * write the device's capability bits and model code directly, since some setters refuse what the
 * device lacks. Two tests follow the data further, from the settings into scan parameters and from
 * those into the byte packet.
 */
#include "engineFixture.h"
#include "deviceInfo.h"
#include "errorTexts.h"
#include "linkState.h"
#include "runRecords.h"
#include "scanParameters.h"
#include "settingsFile.h"
#include "sideRecord.h"
#include "tempDir.h"
#include "traceLog.h"

#include "cqimage.h"
#include "cqutil.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

class SettingsApi : public cqtest::EngineFixture {};

TEST_F(SettingsApi, MainImageSetUpOnTheNewPath) {
    // Bit 0x200 selects the new path, which has ImageMode 0. Bit 0x10 is the front in green and
    // 0x80, further down, belongs to the back; SideCode then holds 2 or 32, not the code that was
    // passed.
    EXPECT_EQ(cqsImageSetup(0x210, 254, CQ_FORMAT_JPEG, 0x100), 1);
    EXPECT_EQ(RSet.ImageMode, 0);
    EXPECT_EQ(RSet.Images & 1, 1);
    EXPECT_EQ(RSet.FrontLight, 1) << "green";
    EXPECT_EQ(front().mainDescriptor.SideCode, 2);
    EXPECT_EQ(front().mainDescriptor.ResolutionX, 254);
    EXPECT_EQ(front().mainDescriptor.Format, CQ_FORMAT_JPEG);
    EXPECT_EQ(front().mainDescriptor.Flags, 0x100);
    EXPECT_STREQ(front().mainExtension, "JPG");
    EXPECT_EQ(cqsImageSetup(0x200 | 0x400 | 0x10, 200, CQ_FORMAT_TIFF_G4, 0), -20) << "second below the main";
    EXPECT_EQ(cqsImageSetup(0x280, 300, CQ_FORMAT_BMP, 0), 1);
    EXPECT_EQ(back().mainDescriptor.ResolutionX, 254) << "above 254 counts as 254";
    EXPECT_EQ(back().mainDescriptor.SideCode, 32);
    EXPECT_EQ(RSet.BackLight, 2);
    EXPECT_EQ(cqsImageSetup(0x280, 0, CQ_FORMAT_BMP, 0), 1);
    EXPECT_EQ(RSet.Images & 4, 0) << "no resolution: the side is off";
    EXPECT_EQ(cqsImageSetup(0x201, 200, CQ_FORMAT_BMP, 0), 1) << "an unknown light changes nothing";
}

TEST_F(SettingsApi, SecondImageRaisesTheMainResolution) {
    ASSERT_EQ(cqsImageSetup(0x202, 100, CQ_FORMAT_BMP, 0), 1);
    // Bit 0x400 marks the second image, and the fourth argument is then its kind, where for a main
    // image it is stored as flags. A second image at 200 over a main image at 100 raises the main
    // to 200 and sets reduction to 1.
    EXPECT_EQ(cqsImageSetup(0x602, 200, CQ_FORMAT_TIFF_G4, 7), 1);
    EXPECT_EQ(front().mainDescriptor.ResolutionX, 200);
    EXPECT_EQ(front().reduction, 1);
    EXPECT_EQ(front().secondDescriptor.Format, CQ_FORMAT_TIFF_G4);
    EXPECT_EQ(front().secondDescriptor.SideCode, 2);
    EXPECT_EQ(front().secondKind, 7);
    EXPECT_EQ(cqsImageSetup(0x602, 127, CQ_FORMAT_TIFF_G4, 0), -19);
    EXPECT_EQ(cqsImageSetup(0x602, 150, CQ_FORMAT_TIFF_G4, 0), -19);
    EXPECT_EQ(cqsImageSetup(0x604, 200, CQ_FORMAT_TIFF_G4, 0), -18);
    EXPECT_EQ(cqsImageSetup(0x602, 0, CQ_FORMAT_TIFF_G4, 0), 1);
    EXPECT_EQ(front().secondDescriptor.Format, 0) << "switched off";
}

TEST_F(SettingsApi, LegacyPath) {
    EXPECT_EQ(cqsImageSetup(1, 254, CQ_FORMAT_BMP, 0), -99);
    // Codes without 0x200 take the legacy path and put ImageMode at 1. SideCode keeps the code
    // itself here, 4 for the back and 16 for the second image of the front.
    EXPECT_EQ(cqsImageSetup(4, 200, CQ_FORMAT_BMP, 0), 1);
    EXPECT_EQ(RSet.ImageMode, 1);
    EXPECT_EQ(back().planeIndex, 2);
    EXPECT_EQ(back().mainDescriptor.SideCode, 4);
    EXPECT_EQ(RSet.BackLight, 1);
    EXPECT_EQ(cqsImageSetup(16, 200, CQ_FORMAT_TIFF_G4, 0), 1);
    EXPECT_EQ(front().secondDescriptor.SideCode, 16);
    EXPECT_EQ(cqsImageSetup(32, 127, CQ_FORMAT_TIFF_G4, 0), -19) << "fine resolutions only over a fine main";
    EXPECT_EQ(cqsImageSetup(0x1000, 200, CQ_FORMAT_BMP, 0), -18);
    deviceInfo().modelCode = 5;
    EXPECT_EQ(cqsImageSetup(1, 200, CQ_FORMAT_BMP, 0), -18) << "no legacy path on that model";
}

TEST_F(SettingsApi, ScanDimensionsInArgumentOrder) {
    EXPECT_EQ(cqsScanDimensions(1600, 830, 20, 40), 1);
    EXPECT_EQ(RSet.InWidthFrontRed, 1600);
    EXPECT_EQ(RSet.WidthBack, 1600);
    EXPECT_EQ(RSet.HeightBack, 830);
    // Offsets are scaled by 133/200 in whole numbers: 20 * 133 / 200 is 13, and 40 gives 26.
    // Multiplying first matters, as 133 / 200 alone would be 0.
    EXPECT_EQ(RSet.InOffsetFrontRed, 20 * 133 / 200);
    EXPECT_EQ(RSet.InOffsetFrontGreen, 40 * 133 / 200);
    // The result names the bad argument, from -18 for the first to -21 for the fourth. A good
    // argument before it is already stored by then.
    EXPECT_EQ(cqsScanDimensions(1700, 400, 0, 0), -19);
    EXPECT_EQ(RSet.InWidthFrontRed, 1700) << "the width before the bad height is stored";
    EXPECT_EQ(cqsScanDimensions(1700, 830, 3275, 0), -20);
    EXPECT_EQ(cqsScanDimensions(1700, 830, 0, -1), -21);
    EXPECT_EQ(cqsScanDimensions(4000, 830, 0, 0), -18);
}

TEST_F(SettingsApi, ScanDimensionsInMillimetres) {
    // A height of 120 mm is above the limit, so 108 is stored and the call still answers -19; a
    // negative result does not mean that nothing changed.
    EXPECT_EQ(cqsScanDimensionsMM(200, 120, 0, 0), -19);
    EXPECT_EQ(RSet.InHeightFrontRed, 108) << "clamped and stored";
    EXPECT_EQ(RSet.InWidthFrontRed, 200);
    EXPECT_EQ(cqsScanDimensionsMM(5, 80, 0, 0), -18);
    EXPECT_EQ(cqsScanDimensionsMM(200, 80, 0, 0), 1);
    EXPECT_EQ(runRecords().documentWidthMM, 200);
}

TEST_F(SettingsApi, CameraSetupStoresUpToTheBadArgument) {
    // 300 is out of range for the fourth argument, but the brightness and contrast before it are
    // stored by then. With 16 as the first argument the call stops before storing it, so the
    // brightness stays 3.
    EXPECT_EQ(cqsCameraSetup(3, 4, 100, 300), -21);
    EXPECT_EQ(RSet.BrightnessFront, 3);
    EXPECT_EQ(RSet.ContrastFront, 100);
    EXPECT_EQ(cqsCameraSetup(16, 4, 100, 100), -18);
    EXPECT_EQ(RSet.BrightnessFront, 3);
}

TEST_F(SettingsApi, ReadModeTable) {
    // The last field is the value expected in ReadMode, which can differ from the mode asked for:
    // mode 0x2 goes out as 1 with capability 0x2000 but as 0x2 with 0x200. Without a fitting
    // capability bit the answer is -11.
    struct Case {
        uint32_t caps;
        int mode, result, sent;
    };
    const Case cases[] = {
        {0x1000, 0x1, 1, 0x1},     {0, 0x1, -11, 0},          {0, 0x80, -11, 0},    {0x200, 0x80, 1, 0x80},
        {0x2000, 0x2, 1, 1},       {0x200, 0x2, 1, 0x2},      {0x800, 0x4000, 1, 0x4000},
        {0, 0x4000, -11, 0},       {0x1000, 3072, -11, 0}, // no re-decoder
    };
    for (const Case& c : cases) {
        deviceInfo().capabilities = c.caps;
        // Cleared for each row, or a value left by the row before could pass for this one's.
        scanSet().ReadMode = 0;
        EXPECT_EQ(cqReadMode(c.mode), c.result) << std::hex << c.caps << " " << c.mode;
        if (c.result == 1) {
            EXPECT_EQ(scanSet().ReadMode, c.sent) << std::hex << c.mode;
        }
        EXPECT_EQ(runRecords().defaultReadMode, c.mode) << "kept even when refused";
    }
}

TEST_F(SettingsApi, OperationWithAndWithoutDefault) {
    EXPECT_EQ(cqOperation(2), 1);
    EXPECT_EQ(scanSet().Operation, 2);
    EXPECT_EQ(cqOperation(9), -18);
    EXPECT_EQ(cqOperation(0x44), 1);
    // A default operation replaces the one asked for, so 2 is stored as 4; -1 turns the default
    // off again.
    engineSettings().defaultOperation = 4;
    EXPECT_EQ(cqOperation(2), 1);
    EXPECT_EQ(scanSet().Operation, 4) << "the default operation wins";
    deviceInfo().capabilities = kCapabilityOcrCamera;
    engineSettings().defaultOperation = -1;
    EXPECT_EQ(cqOperation(3), -18);
    EXPECT_EQ(cqOperation(129), 1);
    EXPECT_EQ(scanSet().Operation, 128) << "bit 0x1 is dropped on OCR-camera scanners";
}

TEST_F(SettingsApi, ThresholdsStampAndWidths) {
    // 0 only asks for the current threshold; 40 sets a new one and returns the old. The stored
    // number is the complement to 255, so 40 becomes 215.
    EXPECT_EQ(cqsCutThreshold(0), 50);
    EXPECT_EQ(cqsCutThreshold(40), 50);
    EXPECT_EQ(engineSettings().cutThresholdVB, 215);
    // With 0x8000 the call changes cutThresholdHB to 255 - 60 = 195 and leaves cutThresholdHF at
    // 215.
    EXPECT_EQ(cqsCutThreshold(0x8000 | 60), 40);
    EXPECT_EQ(engineSettings().cutThresholdHF, 215);
    EXPECT_EQ(engineSettings().cutThresholdHB, 195);
    EXPECT_EQ(cqsCutThreshold(256), -18);
    EXPECT_EQ(cqStampPosition(20), 1);
    EXPECT_EQ(RSet.StampPosition, 16);
    deviceInfo().capabilities = 0;
    EXPECT_EQ(cqStampPosition(20), -11);
    EXPECT_EQ(cqStampPosition(0), 1);
    // As with the cut threshold, 0 asks and another width sets, with the old value returned; the
    // refused 221 therefore leaves 150 in place.
    EXPECT_EQ(cqMinImageWidth(0), 100);
    EXPECT_EQ(cqMinImageWidth(150), 100);
    EXPECT_EQ(cqMinImageWidth(221), -18);
    EXPECT_EQ(cqMinImageWidth(0), 150);
}

TEST_F(SettingsApi, FoldersAndPatternsAreChecked) {
    EXPECT_EQ(cqsImageDirectory(2 | 32, "/data/img"), 1);
    EXPECT_STREQ(front().mainFolder, "/data/img");
    EXPECT_STREQ(back().secondFolder, "/data/img");
    // As long as a Linux path; one character more is refused with a trace line, never cut.
    for (size_t length : {100, 4095}) {
        const std::string folder = "/" + std::string(length - 1, 'd');
        EXPECT_EQ(cqsImageDirectory(2, folder.c_str()), 1) << length;
        EXPECT_EQ(front().mainFolder, folder);
        const std::string pattern = std::string(length - 4, 'p') + "%04d";
        EXPECT_EQ(cqsImageNameFormat(2, pattern.c_str()), 1) << length;
        EXPECT_EQ(front().mainPattern, pattern);
    }
    EXPECT_EQ(cqsImageDirectory(2, ("/" + std::string(4095, 'e')).c_str()), -19);
    // The 4095 characters stored in the last round of the loop are still there: a refusal neither
    // cuts nor clears the old value.
    EXPECT_EQ(front().mainFolder, "/" + std::string(4094, 'd'));
    EXPECT_EQ(cqsImageNameFormat(2, std::string(4096, 'q').c_str()), -19);
    EXPECT_EQ(front().mainPattern, std::string(4091, 'p') + "%04d");
    const std::string trace = cqtest::readFile(dir.file("cq.log"));
    EXPECT_NE(trace.find("cqsImageDirectory(): folder of 4096 characters refused"), std::string::npos) << trace;
    EXPECT_NE(trace.find("cqsImageNameFormat(): name pattern of 4096 characters refused"), std::string::npos);
    EXPECT_EQ(cqsImageDirectory(2 | 32, "/data/img"), 1);
    EXPECT_EQ(cqsImageNameFormat(2, "front%05d"), 1);
    EXPECT_STREQ(front().mainPattern, "front%05d");
    EXPECT_EQ(cqsImageNameFormat(0x400 | 32, "bw%d"), 1);
    EXPECT_STREQ(back().secondPattern, "bw%d");
    for (const char* hostile : {"%s", "%n%n", "a%d%d", "%1000d"})
        EXPECT_EQ(cqsImageNameFormat(2, hostile), -19) << hostile;
    EXPECT_STREQ(front().mainPattern, "front%05d");
}

TEST_F(SettingsApi, ScanParametersFromTheSettings) {
    ASSERT_EQ(cqsImageSetup(0x202, 200, CQ_FORMAT_BMP, 0), 1);
    ASSERT_EQ(cqsImageSetup(0x220, 100, CQ_FORMAT_BMP, 0), 1);
    RSet.InWidthFrontRed = 1700;
    RSet.InHeightFrontRed = 830;
    ScanParameters p{};
    ASSERT_EQ(scanParamsBuild(&p), 1);
    EXPECT_EQ(p.DocumentLength, 1700);
    EXPECT_EQ(p.FrontHeight, 830);
    EXPECT_EQ(p.BackHeight, 415) << "the back at 100 dpi";
    EXPECT_EQ(p.FrontResolution, 200);
    EXPECT_EQ(p.BackResolution, 100);
    EXPECT_EQ(p.FrontLinesRatio, 200);
    EXPECT_EQ(p.BackLinesRatio, 100);
    EXPECT_EQ(p.Fixed20, 20);
    RSet.InWidthFrontRed = mmtopix(281, 200);
    EXPECT_EQ(scanParamsBuild(&p), -1) << "longer than 280 mm at 200 dpi";
    RSet.InWidthFrontRed = -5;
    EXPECT_EQ(scanParamsBuild(&p), -1);
}

TEST_F(SettingsApi, PacketBytes) {
    ScanParameters p{};
    p.DocumentLength = 0x0102;
    p.FrontHeight = 0x0304;
    p.BackHeight = 0x0506;
    p.ReadMode = 0x0708;
    p.Operation = 9;
    p.StampPosition = 0x0A0B;
    p.Fixed20 = 20;
    p.DoubleDetect = 77;
    strcpy(p.Endorsement, "No %05d");
    uint8_t packet[108];
    buildScanPacket(p, packet, 42);
    // Four zero bytes lead, then length, heights and read mode follow with the high byte first,
    // and the operation takes a single byte at offset 12. The endorsement begins at offset 28 and
    // has the last 80 of the 108 bytes.
    const uint8_t head[] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(memcmp(packet, head, sizeof head), 0);
    EXPECT_EQ(packet[24], 0x0A);
    EXPECT_EQ(packet[25], 0x0B);
    EXPECT_EQ(packet[26], 20);
    EXPECT_EQ(packet[27], 77);
    EXPECT_STREQ(reinterpret_cast<char*>(packet + 28), "No 00042");
    // A text without a terminator must not run past its field: 79 characters are kept and the last
    // byte stays zero.
    memset(p.Endorsement, 'x', sizeof p.Endorsement); // no zero in the field
    buildScanPacket(p, packet, 1);
    EXPECT_EQ(strnlen(reinterpret_cast<char*>(packet + 28), 80), 79u);
}

TEST_F(SettingsApi, EndorsementNeedsTheEndorser) {
    EXPECT_EQ(cqsInkjetString("PAID"), 1);
    EXPECT_STREQ(scanSet().Endorsement, "PAID");
    EXPECT_EQ(cqsInkjetStringExt("ext", 3), 1);
    // The first byte carries the number 3 with bit 128 set, and the text starts after it.
    EXPECT_EQ(uint8_t(scanSet().Endorsement[0]), 3 | 128);
    EXPECT_STREQ(scanSet().Endorsement + 1, "ext");
    deviceInfo().capabilities = 0;
    EXPECT_EQ(cqsInkjetString("PAID"), -11);
    EXPECT_STREQ(scanSet().Endorsement + 1, "ext") << "unchanged";
    EXPECT_EQ(cqsInkjetString(""), 1);
    EXPECT_EQ(scanSet().Endorsement[0], 0) << "an empty text clears it on any device";
    EXPECT_EQ(cqDoubleDetect(256), -18);
    EXPECT_EQ(cqDoubleDetect(12), 1);
    EXPECT_EQ(scanSet().DoubleDetect, 12);
}

TEST_F(SettingsApi, RangeErrorsOfTheSmallSetters) {
    struct Case {
        const char* what;
        int (*call)(int);
        int value, result;
    };
    // Row order matters: cqMinImageWidth answers 220 with the previous width, 100, and the last
    // row leaves the stamp position that is checked after the loop.
    const Case cases[] = {
        {"cqSetRestartMode", cqSetRestartMode, -1, -18},   {"cqSetRestartMode", cqSetRestartMode, 6, -18},
        {"cqSetRestartMode", cqSetRestartMode, 5, 1},      {"cqDoubleDetect", cqDoubleDetect, -1, -18},
        {"cqDoubleDetect", cqDoubleDetect, 255, 1},        {"cqsCutThreshold", cqsCutThreshold, 256, -18},
        {"cqsCutThreshold", cqsCutThreshold, 0x8000 | 256, -18},
        {"cqMinImageWidth", cqMinImageWidth, -1, -18},     {"cqMinImageWidth", cqMinImageWidth, 220, 100},
        {"cqOperation", cqOperation, 9, -18},              {"cqOperation", cqOperation, -1, -18},
        {"cqPocketCount", cqPocketCount, 2, -18},          {"cqPocketCount", cqPocketCount, -1, -18},
        {"cqClearBinCount", cqClearBinCount, 3, -18},      {"cqClearBinCount", cqClearBinCount, -1, -18},
        {"cqStampPosition", cqStampPosition, 27131, -18},  {"cqStampPosition", cqStampPosition, 2147483647, -18},
        {"cqStampPosition", cqStampPosition, 27130, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(c.value), c.result) << c.what << " " << c.value;
    EXPECT_EQ(RSet.StampPosition, 65533) << "the largest position that fits the scan parameters";
    EXPECT_EQ(cqStampPosition(100000), -18);
    EXPECT_EQ(RSet.StampPosition, 65533) << "a refused position changes nothing";
    EXPECT_EQ(cqStampPosition(1), 1);
    EXPECT_EQ(RSet.StampPosition, 2) << "below 14 counts as 14";
}

TEST_F(SettingsApi, SideSettersRefuseBeforeTheFirstInit) {
    // Empty records stand for the time before the first init. The kept ones are put back before
    // the last two calls, which need them to succeed.
    SideRecords kept = sideRecords();
    sideRecords() = SideRecords{};
    EXPECT_EQ(cqsImageSetup(0x202, 200, CQ_FORMAT_BMP, 0), -1);
    EXPECT_EQ(cqsBinarizationSetup(2, 1, 30), -1);
    EXPECT_EQ(cqsQuality(2, 80), -1);
    EXPECT_EQ(cqsImageDirectory(2, "/data"), -1);
    EXPECT_EQ(cqsImageNameFormat(2, "f%d"), -1);
    EXPECT_EQ(cqsAutoFileExtension(1, 1), -1);
    EXPECT_EQ(cqsBlackFrame(1, 3), -1);
    EXPECT_EQ(cqsGetImageWidth(1), 0);
    EXPECT_EQ(cqsGetImageHeight(4), 0);
    EXPECT_EQ(cqsGetImageAddress(1), 0);
    EXPECT_EQ(cqTraceLevel(3), 1) << "settings that need no side record still work";
    EXPECT_EQ(cqsCameraSetup(1, 2, 3, 4), 1);
    sideRecords() = kept;
    EXPECT_EQ(cqsImageSetup(0x202, 200, CQ_FORMAT_BMP, 0), 1);
    EXPECT_EQ(cqsQuality(2, 80), 0);
}

TEST_F(SettingsApi, CodeLineCopyAndImageAddress) {
    // sizeof does not evaluate the call, so this is settled at compile time; an address returned
    // in a narrower integer would be cut on a 64-bit system.
    static_assert(sizeof(cqsGetImageAddress(1)) == sizeof(void*), "an address is pointer-wide");
    EXPECT_EQ(cqCopyCodeLine(nullptr), -1);
}

} // namespace
