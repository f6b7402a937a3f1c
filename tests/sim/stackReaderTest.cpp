// The document stack and configuration files: every key read, and bad input reported without losing
// the rest.
#include "stack/stackReader.h"
#include "device/deviceSettings.h"
#include "simFixture.h"
#include "stack/configReader.h"
#include "stack/valueParser.h"

#include <sys/stat.h>

using namespace cqsim;

namespace {

TEST(ValueParser, NumbersTextsAndFlags) {
    // An empty value marks text that must be refused: no digits, a doubled sign, an unknown
    // ending, or a number beyond 64 bits. Units such as ms, mm and % are dropped, and blanks
    // around the number do no harm.
    struct Int {
        const char* text;
        std::optional<int64_t> value;
    } ints[] = {{"42", 42},           {" -7 ", -7},          {"0x40000", 0x40000},
                {"250ms", 250},       {"8 mm", 8},           {"50%", 50},
                {"0X1f", 31},         {"", std::nullopt},    {"12abc", std::nullopt},
                {"0x", std::nullopt}, {"--1", std::nullopt}, {"99999999999999999999", std::nullopt}};
    for (const auto& c : ints)
        EXPECT_EQ(parseInteger(c.text), c.value) << c.text;
    EXPECT_EQ(parseReal("7.9mm"), 7.9);
    EXPECT_EQ(parseReal("3"), 3.0);
    EXPECT_EQ(parseReal("x"), std::nullopt);
    EXPECT_EQ(parseBool("1"), true);
    EXPECT_EQ(parseBool("0"), false);
    // A word such as yes gives no value rather than false, so a caller can tell bad input from a
    // plain 0.
    EXPECT_EQ(parseBool("yes"), std::nullopt);
    // Quotes keep the blanks inside them and are themselves removed.
    EXPECT_EQ(parseText("\"  padded  \""), "  padded  ");
    // The expected text is joined from two pieces because C++ would read \x17d as one hex escape.
    EXPECT_EQ(parseText("a\\\\b\\\"c\\x17d"), std::string("a\\b\"c\x17") + "d");
    // An unknown escape, or a \x with a single digit, makes the whole text invalid instead of
    // being copied as it stands.
    EXPECT_EQ(parseText("bad\\q"), std::nullopt);
    EXPECT_EQ(parseText("cut\\x4"), std::nullopt);
}

TEST(StackReader, ReadsEveryDocumentKey) {
    cqtest::TempDir dir; // the front picture: 160 x 90.5 mm at 300 dpi, named relative to the stack
    dir.write("front.pgm", "P5\n1890 1069\n255\n" + std::string(1890 * 1069, '\x80'));
    // In the raw string a backslash stays a backslash, so the reader itself has to turn \x17 in
    // DeviceCodeLine into one byte. At FrontDpi=300 the picture matches the 160 by 90.5 mm
    // document, so no size warning is expected.
    StackContents s = readStackText(R"([Stack]
Seed=7
Repeat=2
[Defaults]
WidthMM=160
Font=CMC7
[Doc1]
Kind=document
HeightMM=90.5
BackWidthMM=140
LeadInMM=2
LiftMM=1
Paper=200
Ink=20
Track=10
Front=file:front.pgm
Back=none
FrontDpi=300
Pattern=gradient
CodeLine="  123456789 "
DeviceCodeLine=12?45\x17
CodeLineRightMM=8.5
CodeLineBottomMM=5
Waveform.Fault=missing@3
Barcode2=Code39:ABC@40.5
Pocket=1
LengthMM=170
CodeLineMs=300
PocketPolls=4
Jam=feeder@3000
Stall=track@200
DoubleFeed=1
Error=0x40@500
CodeLineFault=rejects
ImageFirst=1
LeaveBus=@100:-1
Fault1=op=3 mode=1 : badack=21
[Doc2]
Kind=badge
Badge1=ONE
Badge3="three "
BadgeError=1
)",
                                    dir.path());
    // The message is evaluated when the check fails and not before, so front() is not called on an
    // empty list.
    EXPECT_TRUE(s.warnings.empty()) << s.warnings.front();
    EXPECT_EQ(s.seed, 7u);
    EXPECT_EQ(s.repeat, 2);
    ASSERT_EQ(s.docs.size(), 2u);
    // Two documents times Repeat=2; docs itself holds each of them once.
    EXPECT_EQ(s.feederSize(), 4u);
    const DocumentEntry& d = s.docs[0];
    EXPECT_EQ(d.widthMM, 160) << "from [Defaults]";
    EXPECT_EQ(d.font, DocumentEntry::Font::CMC7);
    EXPECT_EQ(d.heightMM, 90.5);
    EXPECT_EQ(d.backWidthMM, 140);
    // BackWidthMM was given without a height, so the back's height stays unset instead of being
    // filled in by the reader.
    EXPECT_FALSE(d.backHeightMM.has_value());
    EXPECT_EQ(d.front.kind, Picture::Kind::File);
    EXPECT_EQ(d.front.path, "front.pgm");
    ASSERT_TRUE(d.front.raster);
    EXPECT_EQ(d.front.raster->width, 1890u);
    EXPECT_EQ(d.front.raster->dpi, 300);
    // A one-channel picture answers for channel 2 as well, with its single value.
    EXPECT_EQ(d.front.raster->at(5, 5, 2), 0x80);
    EXPECT_EQ(d.back.kind, Picture::Kind::None);
    EXPECT_EQ(d.frontDpi, 300);
    EXPECT_EQ(d.pattern, DocumentEntry::Pattern::Gradient);
    // The quotes keep the two leading blanks and the one at the end, which are part of the code
    // line.
    EXPECT_EQ(d.codeLine, "  123456789 ");
    EXPECT_EQ(d.deviceCodeLine, "12?45\x17");
    EXPECT_EQ(d.waveform.fault, WaveformEntry::Fault::Missing);
    EXPECT_EQ(d.waveform.faultAt, 3);
    // Barcode2 without Barcode1 still lands at index 1: the number in the key is the place plus
    // one, and the list is filled up before it.
    ASSERT_EQ(d.barcodes.size(), 2u);
    EXPECT_EQ(d.barcodes[1].type, Barcode::Type::Code39);
    EXPECT_EQ(d.barcodes[1].text, "ABC");
    EXPECT_EQ(d.barcodes[1].xMM, 40.5);
    EXPECT_EQ(d.pocket, 1);
    EXPECT_EQ(d.lengthMM, 170);
    EXPECT_EQ(d.codeLineMs, 300);
    EXPECT_EQ(d.pocketPolls, 4);
    // The value splits at the @: feeder@3000 is a place and a moment in milliseconds.
    EXPECT_EQ(d.jam.where, FlowFault::Where::Feeder);
    EXPECT_EQ(d.jam.atMs, 3000);
    EXPECT_EQ(d.stall.where, FlowFault::Where::Track);
    EXPECT_TRUE(d.doubleFeed);
    ASSERT_TRUE(d.error.has_value());
    EXPECT_EQ(d.error->first, 0x40);
    EXPECT_EQ(d.error->second, 500);
    EXPECT_EQ(d.codeLineFault, DocumentEntry::CodeLineFault::Rejects);
    EXPECT_TRUE(d.imageFirst);
    // In @100:-1 the part after the colon may be negative; it must come through as -1 and not be
    // refused.
    ASSERT_TRUE(d.leaveBus.has_value());
    EXPECT_EQ(d.leaveBus->second, -1);
    // The fault is kept as the plain text after the key, its own = signs included, so the line
    // must be split at the first = alone.
    EXPECT_EQ(d.faults, (std::vector<std::string>{"op=3 mode=1 : badack=21"}));
    const DocumentEntry& b = s.docs[1];
    EXPECT_EQ(b.kind, DocumentEntry::Kind::Badge);
    // Badge1 goes to index 0 and Badge3 to index 2; leaving out Badge2 does not shift the others.
    EXPECT_EQ(b.badge[0], "ONE");
    EXPECT_EQ(b.badge[2], "three ");
    EXPECT_TRUE(b.badgeError);
    // [Defaults] reaches the second document too, although it is a badge and sets no width.
    EXPECT_EQ(b.widthMM, 160);
}

TEST(StackReader, CountsAndGaps) {
    // Without Count the numbering decides, so [Doc4] is left out after the missing [Doc3]. With
    // Count, as in the next check, that number decides, and [Doc2] just changes one of the five.
    EXPECT_EQ(readStackText("[Doc1]\n[Doc2]\n[Doc4]\n").docs.size(), 2u) << "stops at the first missing";
    EXPECT_EQ(readStackText("[Stack]\nCount=5\n[Doc2]\nWidthMM=100\n").docs.size(), 5u);
    EXPECT_EQ(readStackText("").docs.size(), 0u);
}

TEST(StackReader, BadInputIsWarnedAndTheDefaultsHold) {
    // Nine mistakes in one text, among them unknown names, unusable values and a repeated section.
    // Each must be warned about once, and the rest must still be read.
    StackContents s = readStackText(R"([Stack]
Count=1
Shuffle=1
[Doc1]
WidthMM=wide
HeightMM=40
Colour=red
Barcode5=Code128:X@1
Jam=somewhere@10
LeadInMM=9
[Doc1]
WidthMM=100
[Extra]
)");
    ASSERT_EQ(s.docs.size(), 1u);
    EXPECT_EQ(s.docs[0].widthMM, 175) << "a bad value keeps the default; the second [Doc1] is ignored";
    // A readable value below the expected range is warned about but kept, unlike the unreadable
    // width above.
    EXPECT_EQ(s.docs[0].heightMM, 40);
    EXPECT_EQ(s.docs[0].jam.where, FlowFault::Where::None);
    const char* expected[] = {"Shuffle",        "WidthMM",  "Colour",        "Barcode5", "Jam",
                              "HeightMM below", "LeadInMM", "appears again", "[Extra]"};
    // The warnings are joined so that their order does not matter. The size check at the end makes
    // sure that nothing else was reported.
    std::string all;
    for (const auto& w : s.warnings)
        all += w + "\n";
    for (const char* e : expected)
        EXPECT_NE(all.find(e), std::string::npos) << e << " in\n" << all;
    EXPECT_EQ(s.warnings.size(), std::size(expected));
}

TEST(ConfigReader, PresetFirstThenItsRefinements) {
    SimSettings s;
    std::vector<std::string> errors;
    // Preset stands after Model in the text, yet Model must win: the preset is applied first and
    // the single keys on top. Board type 11 and the camera bit are not set by any key here, so
    // they come from the preset.
    ASSERT_TRUE(readConfigText(R"([Device]
Model=CUSTOM
Preset=ocrcam
PocketLimit0=20
[Timing]
CodeLineMs=100
[Transport]
Pid=0002
PathStyle=nopid
DeviceSocket=0
[Calibration]
DeadPixels=3, 17
DriftBack=-2
[Faults]
F1=op=37 : noreply
F2=status=fail
)",
                               s, errors))
        << errors.front();
    EXPECT_EQ(s.device.identity.model, "CUSTOM");
    EXPECT_EQ(s.device.identity.boardType, 11u);
    // Masked, because the preset may set other capability bits as well.
    EXPECT_EQ(s.device.identity.capabilities & kCapOcrCamera, kCapOcrCamera);
    EXPECT_EQ(s.device.pocketLimit[0], 20);
    EXPECT_EQ(s.timing.codeLineMs, 100);
    EXPECT_EQ(s.transport.pid, "0002");
    EXPECT_EQ(s.transport.pathStyle, plat::usb::PathStyle::NoPid);
    EXPECT_FALSE(s.transport.deviceSocket);
    EXPECT_EQ(s.calibration.deadPixels, (std::vector<int>{3, 17}));
    EXPECT_EQ(s.calibration.driftBack, -2);
    EXPECT_EQ(s.faults, (std::vector<std::string>{"op=37 : noreply", "status=fail"}));
}

TEST(ConfigReader, EveryMistakeIsReported) {
    SimSettings s;
    std::vector<std::string> errors;
    // Reading goes on after a mistake. The seven are the preset, the board type, the vendor, the
    // pid, the unknown timing key, the fault key G1 and the unknown section.
    EXPECT_FALSE(readConfigText("[Device]\nPreset=shiny\nBoardType=x\nVendor=TOOLONG\n[Transport]\nPid=12\n"
                                "[Timing]\nNapMs=3\n[Faults]\nG1=x\n[Whatever]\n",
                                s, errors));
    EXPECT_EQ(errors.size(), 7u);
    EXPECT_EQ(s.device.identity.boardType, 5u) << "the default stays";
}

class StackLoadTest : public cqtest::SimFixture {};

TEST_F(StackLoadTest, LoadWarningsAreProtocolWarnings) {
    std::string error;
    // False reports the warning here, not a failed load: the document is in the feeder all the
    // same.
    EXPECT_FALSE(sim().loadStackText("[Doc1]\nColour=red\n", &error));
    EXPECT_NE(error.find("Colour"), std::string::npos);
    EXPECT_EQ(sim().feederCount(), 1);
    // Adding keeps what is there: 1 + 2 * 2 = 5. The load after it replaces the feeder, which
    // brings the count back to 1.
    EXPECT_TRUE(sim().addDocuments("[Stack]\nCount=2\nRepeat=2\n"));
    EXPECT_EQ(sim().feederCount(), 5);
    EXPECT_TRUE(sim().loadStackText("[Device]\nSetAckValue=9\n[Doc1]\n"));
    EXPECT_EQ(sim().feederCount(), 1);
    expectWarnings("stack");
}

TEST_F(StackLoadTest, ABadConfigurationDoesNotStart) {
    cqsim::SimConfig config;
    config.root = root();
    config.configText = "[Device]\nNoSuchKey=1\n[Faults]\nF1=op=3 : explode\n";
    cqsim::Simulator other(config);
    // One bad entry is enough to stop the start, and lastError must hold both mistakes, not the
    // first alone.
    EXPECT_EQ(other.start(), cqsim::StartResult::ConfigError);
    EXPECT_NE(other.lastError().find("NoSuchKey"), std::string::npos);
    EXPECT_NE(other.lastError().find("explode"), std::string::npos);
}

TEST(StackReader, AFeederBeyondReasonIsCut) {
    // 1000 documents times 100000 passes would be 100 million; the passes are cut to 1000, which
    // leaves 1000 * 1000.
    StackContents s = readStackText("[Stack]\nCount=1000\nRepeat=100000\n");
    ASSERT_EQ(s.warnings.size(), 1u);
    EXPECT_NE(s.warnings[0].find("1000 passes"), std::string::npos) << s.warnings[0];
    EXPECT_EQ(s.feederSize(), 1000000u);
}

// A folder, or a pipe that would never end, named as a document's files: warnings, the defaults stand in.
TEST(StackReader, FilesThatAreNoFilesAreWarnings) {
    cqtest::TempDir dir;
    // Nobody writes to this pipe, so a reader that opened it like an ordinary file would block and
    // the test would hang.
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    for (const char* name : {".", "pipe"}) {
        StackContents s = readStackText(std::string("[Doc1]\nWaveform=file:") + name + "\nFront=file:" + name + "\n",
                                        dir.path());
        // One warning for the waveform and one for the front picture, so a failure in one file
        // does not hide the other.
        ASSERT_EQ(s.warnings.size(), 2u) << name;
        EXPECT_NE(s.warnings[0].find("cannot read"), std::string::npos) << s.warnings[0];
        EXPECT_NE(s.warnings[1].find("cannot read"), std::string::npos) << s.warnings[1];
        EXPECT_EQ(s.docs[0].waveform.kind, WaveformEntry::Kind::None) << name;
        EXPECT_EQ(s.docs[0].front.kind, Picture::Kind::Generated) << name;
    }
}

TEST(StackReader, DamagedPicturesAreWarningsAndGeneratedPicturesStandIn) {
    cqtest::TempDir dir;
    // 40 * 30 = 1200 bytes, a full grey picture. The short case presents the same bytes as a P6
    // colour picture, which needs three times as many, 3600.
    const std::string samples(40 * 30, '\x55');
    // reason is a piece of the expected warning. The huge entry carries no samples: the size in
    // its header must be enough to refuse it.
    struct Case {
        const char* what;
        std::string bytes; // empty: no file
        const char* reason;
    } cases[] = {
        {"no file", "", "cannot read"},
        {"not a picture", "GIF89a", "not a binary PGM"},
        {"text PGM", "P2\n2 2\n255\n1 2 3 4\n", "not a binary PGM"},
        {"damaged header", "P5\n40 x\n255\n", "damaged header"},
        {"16 bits", "P5\n40 30\n65535\n" + samples, "8-bit"},
        {"no pixels", "P5\n0 30\n255\n", "0 x 30"},
        {"huge", "P5\n100000 100000\n255\n", "100000 x 100000"},
        {"short", "P6\n40 30\n255\n" + samples, "end after 1200 of 3600"},
    };
    for (const auto& c : cases) {
        // The cases with bytes write over the same file; the one without points to a folder that
        // does not exist instead.
        if (!c.bytes.empty()) dir.write("bad.pnm", c.bytes);
        StackContents s =
            readStackText("[Doc1]\nFront=file:bad.pnm\n", c.bytes.empty() ? "/nonexistent" : dir.path());
        ASSERT_EQ(s.warnings.size(), 1u) << c.what;
        EXPECT_NE(s.warnings[0].find(c.reason), std::string::npos) << c.what << ": " << s.warnings[0];
        EXPECT_NE(s.warnings[0].find("a generated picture instead"), std::string::npos) << c.what;
        EXPECT_EQ(s.docs[0].front.kind, Picture::Kind::Generated) << c.what;
    }
    // The samples are complete here and the single warning is about size: 40 pixels at 200 dpi are
    // 40 / 200 * 25.4 = 5.08 mm, shown as 5.1, against the default document of 175 by 80 mm.
    dir.write("small.pgm", "P5\n40 30\n255\n" + samples);
    StackContents s = readStackText("[Doc1]\nFront=file:small.pgm\n", dir.path());
    ASSERT_EQ(s.warnings.size(), 1u);
    EXPECT_NE(s.warnings[0].find("5.1 x 3.8 mm, the document 175.0 x 80.0 mm"), std::string::npos)
        << s.warnings[0];
}

} // namespace
