// The scan parameters and the start of a document against the simulator: the geometry, the packet as the
// device decodes it, the endorsement text, the start step's rules, the restart of the current document and
// the eject.
#include "callbacks.h"
#include "deviceInfo.h"
#include "engineFlags.h"
#include "errorTexts.h"
#include "linkFixture.h"
#include "linkState.h"
#include "queue.h"
#include "scanParameters.h"
#include "settingsFile.h"
#include "sideRecord.h"
#include "threads.h"

#include "cqimage.h"
#include "cqstatus.h"
#include "cqutil.h"
#include "plat/clock.h"

#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Callback values of one kind, in the order they came.
struct Calls {
    // Guards the values, since callbacks may come from the eject threads while the test reads.
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> values;
    void add(int v) {
        std::lock_guard<std::mutex> lock(m);
        values.push_back(v);
        cv.notify_all();
    }
    // Hands over the values and empties the list under one lock, so a value that arrives meanwhile
    // goes either into this result or into the next, and is not lost or seen twice.
    std::vector<int> take() {
        std::lock_guard<std::mutex> lock(m);
        return std::exchange(values, {});
    }
    // True at once if a value is already there, so a callback that came before the wait is not
    // missed. The value stays in the list until take() removes it.
    bool waitForOne(int ms) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !values.empty(); });
    }
};
// These stand at namespace scope because the callbacks are plain function pointers and cannot
// capture the fixture. They outlive each test, so SetUp empties them.
Calls errorCalls, warningCalls, startedCalls, trackCalls;

// A block the device takes without a complaint.
ScanParameters validBlock() {
    // Fields not set below stay zero: no operation, read mode or stamp position, pocket 0 and an
    // empty endorsement. Tests change single fields from here.
    ScanParameters p{};
    p.DocumentLength = 1700;
    p.FrontHeight = p.BackHeight = 830;
    p.Lights = 0x11;
    p.FrontResolution = p.BackResolution = 200;
    p.FrontLinesRatio = p.BackLinesRatio = 200;
    p.Fixed20 = 20;
    return p;
}

// Gives each start test a known block, cleared engine and link state, three side records on one
// pool, and callbacks that collect their values. All of this is shared state, so TearDown puts it
// back.
class ScanStart : public cqtest::LinkFixture {
  protected:
    std::string stackText() override {
        std::string s;
        // Twelve documents, each with its own code line: the first has 12341, the last 123412.
        for (int i = 1; i <= 12; ++i) s += "[Doc" + std::to_string(i) + "]\nCodeLine=1234" + std::to_string(i) + "\n";
        return s;
    }
    void SetUp() override {
        LinkFixture::SetUp();
        // A failed ASSERT in the base set-up returns only from there, so without this check the
        // rest would run on a link that is not up.
        if (HasFatalFailure()) return;
        scanSet() = validBlock();
        engineFlags().oneDocumentGate = 0;
        engineFlags().runFlag = 1;
        pocketState() = 0;
        // Zero stands for no poll yet, so a start reads the status from the device unless a test
        // publishes one and sets the time.
        linkState().lastPollTime = 0;
        deviceInfo().grayScale16 = 0;
        // The three side records share this pool, so it is created before them and destroyed after
        // them.
        pool = queueCreate(0, 0);
        SideRecords& s = sideRecords();
        s.frontGreen = sideRecordCreate(kSideFrontGreen, "fg%04d", 2, pool);
        s.back = sideRecordCreate(kSideBack, "ba%04d", 2, pool);
        s.front = sideRecordCreate(kSideFront, "fr%04d", 2, pool);
        for (Calls* c : {&errorCalls, &warningCalls, &startedCalls, &trackCalls}) c->take();
        cqOnError([](int v) { errorCalls.add(v); });
        cqOnWarning([](int v) { warningCalls.add(v); });
        cqOnDocStarted([](int v) { startedCalls.add(v); });
        cqOnTrackClear([](int v) { trackCalls.add(v); });
    }
    void TearDown() override {
        // Comes first, because an eject thread that still runs would call the track callback and
        // use link state that the lines below take down.
        EXPECT_TRUE(threadsJoinAll(60000)) << "the eject threads end"; // as the unload does
        cqOnError(nullptr);
        cqOnWarning(nullptr);
        cqOnDocStarted(nullptr);
        cqOnTrackClear(nullptr);
        SideRecords& s = sideRecords();
        for (SideRecord* r : {s.front, s.frontGreen, s.back}) sideRecordDestroy(r);
        // Drops the pointers to the destroyed records, so nothing later reaches them through the
        // shared structure.
        s = SideRecords{};
        queueDestroy(pool);
        engineFlags().oneDocumentGate = 0;
        engineFlags().runFlag = 0;
        pocketState() = 0;
        LinkLeftAsFound();
        LinkFixture::TearDown();
    }
    // Puts back the link values that the tests change, among them the late-change window, which
    // one test widens to 10000.
    static void LinkLeftAsFound() {
        LinkState& ls = linkState();
        ls.lastStarted = 0;
        ls.touchAndGoDecision = 0;
        ls.modifyPending = 0;
        ls.scanStartTime = 0;
        ls.lateChangeWindow = 960;
    }
    // The sequence number the next record will get, or 0 for an empty log. Reading the log from
    // here leaves out all that was logged before.
    uint64_t mark() {
        auto all = sim().log();
        return all.empty() ? 0 : all.back().seq + 1;
    }
    // The opcodes the device saw since a mark, in order.
    std::vector<int> opsSince(uint64_t since) {
        std::vector<int> ops;
        for (auto& r : sim().log(since, cqsim::LogFilter::of(cqsim::RecordKind::Command))) ops.push_back(r.op);
        return ops;
    }
    // Without a packet the result is an empty string, so a comparison fails cleanly where back()
    // on an empty list would be undefined.
    std::string packetFields() {
        auto records = sim().log(0, cqsim::LogFilter::opcode(10));
        return records.empty() ? std::string() : records.back().fields;
    }
    std::string sentEndorsement() {
        // The text starts at byte 28, behind the packet's head, and fills at most 80 bytes. The
        // length is bounded because the field need not hold a zero.
        cqsim::Packet p = sim().lastPacket();
        return std::string(reinterpret_cast<const char*>(p.bytes.data() + 28), strnlen(reinterpret_cast<const char*>(p.bytes.data() + 28), 80));
    }
    // A resolution of 0 also clears the side's format; any other value sets it to BMP.
    void resolutions(int front, int green, int back) {
        SideRecords& s = sideRecords();
        s.front->mainDescriptor.ResolutionX = int16_t(front);
        s.frontGreen->mainDescriptor.ResolutionX = int16_t(green);
        s.back->mainDescriptor.ResolutionX = int16_t(back);
        for (SideRecord* r : {s.front, s.frontGreen, s.back}) r->mainDescriptor.Format = r->mainDescriptor.ResolutionX ? CQ_FORMAT_BMP : 0;
    }
    Queue* pool = nullptr;
};

TEST_F(ScanStart, ParametersFromTheSettingsAsTheDeviceDecodesThem) {
    struct Case {
        const char* what;
        int imageMode, front, green, back, width, height, frontLight, backLight;
        int result;
        const char* fields; // the simulator's decoded head of the packet
    };
    // At 100 the sizes are halved, 1700 to 850 and 830 to 415. With 254 in front the width may
    // reach 4328 instead of 2208, and the line factor stays 200. The light byte holds the back
    // code in its upper half and the front code in the lower, so 1 and 2 give 0x21; the legacy row
    // has the same code in both halves and keeps the full length.
    const Case cases[] = {
        {"200 both sides", 0, 200, 200, 200, 1700, 830, 1, 2, 1,
         "length=1700 heights=830/830 readmode=0x0000 op=0x00 pocket=0 lights=0x21 res=200/200 factor=200/200"},
        {"100 both sides", 0, 100, 100, 100, 1700, 830, 1, 2, 1,
         "length=850 heights=415/415 readmode=0x0000 op=0x00 pocket=0 lights=0x21 res=100/100 factor=100/100"},
        {"254 front: the longer limit", 0, 254, 200, 200, 4328, 830, 0, 1, 1,
         "length=4328 heights=830/830 readmode=0x0000 op=0x00 pocket=0 lights=0x10 res=254/200 factor=200/200"},
        {"254 front, over the limit", 0, 254, 200, 200, 4329, 830, 0, 1, -1, nullptr},
        {"200: the limit", 0, 200, 200, 200, 2208, 830, 0, 0, 1, nullptr},
        {"200: over the limit", 0, 200, 200, 200, 2209, 830, 0, 0, -1, nullptr},
        {"negative width", 0, 200, 200, 200, -8, 830, 0, 0, -1, nullptr},
        {"legacy: one light code, doubled codes, whole width", 1, 100, 100, 200, 1700, 830, 1, 2, 1,
         "length=1700 heights=415/830 readmode=0x0000 op=0x00 pocket=0 lights=0x33 res=200/200 factor=100/200"},
    };
    for (const Case& c : cases) {
        RSet.ImageMode = c.imageMode;
        resolutions(c.front, c.green, c.back);
        RSet.InWidthFrontRed = c.width;
        RSet.InHeightFrontRed = c.height;
        RSet.FrontLight = c.frontLight;
        RSet.BackLight = c.backLight;
        ScanParameters& p = scanSet();
        EXPECT_EQ(scanParamsBuild(&p), c.result) << c.what;
        // Rows without a text end after the build: they check the limits on either side and send
        // nothing.
        if (!c.fields) continue;
        ASSERT_EQ(cqSendScanParameters(&p), 1) << c.what;
        std::string f = packetFields();
        // Only the head of the decoded text is compared, so the fields after the factors are left
        // open here.
        EXPECT_EQ(f.substr(0, strlen(c.fields)), c.fields) << c.what;
    }
}

TEST_F(ScanStart, SizesInMillimetresAreConvertedAtTheirResolution) {
    struct Case {
        const char* what;
        int imageMode, front, green, back;
        int widthDpi; // the resolution the width is converted at
        int divisor;
    };
    // The second row converts the width at 254 and halves the result for the block: 150 mm are
    // about 1500 pixels, so the document length is about 750. In the third row the front green
    // side sets the width's resolution, though the front itself has 200.
    const Case cases[] = {
        {"200", 0, 200, 200, 200, 200, 1},
        {"127 front: at twice its resolution", 0, 127, 100, 100, 254, 2},
        {"127 front green, applied last", 0, 200, 127, 100, 254, 1},
    };
    for (const Case& c : cases) {
        RSet.ImageMode = c.imageMode;
        resolutions(c.front, c.green, c.back);
        // Set anew for each row, because the build overwrites the millimetres in the settings with
        // pixels. A second build on the same values would start from pixels.
        RSet.InWidthFrontRed = 150;
        RSet.InHeightFrontRed = 80;
        RSet.InOffsetFrontRed = 5;
        ScanParameters p{};
        ASSERT_EQ(scanParamsBuild(&p), 1) << c.what;
        // The height is converted at 201 in every row, whatever the resolutions; only the width
        // and the offset follow them.
        EXPECT_EQ(RSet.InHeightFrontRed, mmtopix(80, 201)) << c.what;
        EXPECT_EQ(RSet.InWidthFrontRed, mmtopix(150, c.widthDpi)) << c.what;
        EXPECT_EQ(RSet.InOffsetFrontRed, mmtopix(5, c.front)) << c.what;
        EXPECT_EQ(RSet.HeightBack, RSet.InHeightFrontRed) << c.what;
        EXPECT_EQ(RSet.WidthBack, RSet.InWidthFrontRed) << c.what;
        EXPECT_EQ(p.DocumentLength, RSet.InWidthFrontRed / c.divisor) << c.what;
    }
}

TEST_F(ScanStart, PacketGoldenBytes) {
    ScanParameters p{};
    auto* raw = reinterpret_cast<uint8_t*>(&p);
    // Distinct values in the first four bytes show that they pass unchanged and at their place.
    raw[0] = 0xDE, raw[1] = 0xAD, raw[2] = 0xBE, raw[3] = 0xEF;
    p.DocumentLength = 0x0578;
    p.FrontHeight = 0x0340;
    p.BackHeight = 0x01A0;
    p.ReadMode = 0x1009;
    p.Operation = 0x84;
    p.Pocket = 1;
    p.Lights = 0x21;
    p.FrontResolution = 200;
    p.BackResolution = 100;
    p.FrontLinesRatio = 200;
    p.BackLinesRatio = 100;
    p.BrightnessFront = 1, p.BrightnessBack = 2, p.ContrastFront = 3, p.ContrastBack = 4;
    p.StampPosition = 0x1234;
    p.Fixed20 = 20;
    p.DoubleDetect = 77;
    // The block and the packet differ in layout. The packet has a grey byte at index 23, taken
    // from the device information, which moves the stamp position and what follows up by one; the
    // block's byte 27 has no place in it.
    raw[27] = 0x99; // not sent
    strcpy(p.Endorsement, "PAID %05d");
    // The text is formatted with the counter plus one, so 41 prints as 00042.
    RSet.DocCounter = 41;
    deviceInfo().grayScale16 = 1;
    ASSERT_EQ(cqSendScanParameters(&p), 1);
    // The 16-bit fields go high byte first: the length 0x0578 is sent as 05 78 and reads as 1400
    // in the simulator's text.
    Bytes expected = {0xDE, 0xAD, 0xBE, 0xEF, 0x05, 0x78, 0x03, 0x40, 0x01, 0xA0, 0x10, 0x09, 0x84, 1,
                      0x21, 200,  100,  200,  100,  1,    2,    3,    4,    1,    0x12, 0x34, 20,   77};
    const char* text = "PAID 00042";
    expected.insert(expected.end(), text, text + strlen(text));
    // Zeros fill the text field up to 80 bytes, which with the 28 of the head makes 108. The
    // logged length of 112 has 4 bytes more.
    expected.resize(108, 0);
    cqsim::Packet sent = sim().lastPacket();
    ASSERT_TRUE(sent.received);
    EXPECT_EQ(Bytes(sent.bytes.begin(), sent.bytes.end()), expected);
    auto records = sim().log(0, cqsim::LogFilter::opcode(10));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].length, 112);
    EXPECT_EQ(records[0].fields, "length=1400 heights=832/416 readmode=0x1009 op=0x84 pocket=1 lights=0x21 "
                                 "res=200/100 factor=200/100 grey=1 stamp=4660 double=77 endorse=\"PAID 00042\"");
    EXPECT_EQ(raw[27], 0x99) << "the block itself is not changed";
}

TEST_F(ScanStart, ParametersReadBackAndSaved) {
    ScanParameters p = validBlock();
    p.DocumentLength = 0x0578;
    p.ReadMode = 0x1009;
    p.Operation = 2;
    p.StampPosition = 0x1234;
    p.Fixed20 = 20;
    p.DoubleDetect = 9;
    deviceInfo().grayScale16 = 1;
    ASSERT_EQ(cqSendScanParameters(&p), 1);
    ScanParameters back{};
    // The fill pattern shows which bytes the call wrote; a zeroed block could not tell an
    // untouched byte from a zero.
    memset(&back, 0xEE, sizeof back);
    // Success is 0 here, while the calls that send and save return 1.
    EXPECT_EQ(cqGetScanParameters(&back), 0);
    auto* b = reinterpret_cast<uint8_t*>(&back);
    // Checked byte by byte, because on a little-endian host the length field of this block would
    // read as 0x7805 and not as the 0x0578 that was sent.
    EXPECT_EQ(b[4], 0x05) << "the 16-bit fields stay as the device sends them";
    EXPECT_EQ(b[5], 0x78);
    EXPECT_EQ(b[10], 0x10);
    EXPECT_EQ(back.Operation, 2);
    EXPECT_EQ(b[23], 0x12) << "the stamp position follows the dropped grey byte";
    EXPECT_EQ(b[24], 0x34);
    EXPECT_EQ(back.Fixed20, 20);
    EXPECT_EQ(back.DoubleDetect, 9);
    EXPECT_EQ(b[27], 0xEE) << "only the head is filled";
    EXPECT_EQ(cqSaveScanParameters(), 1);
    // Saving is compared over the whole packet, not only over the head that the read returns.
    EXPECT_EQ(sim().savedPacket().bytes, sim().lastPacket().bytes);
}

TEST_F(ScanStart, EndorsementTextThroughTheCheckedFormatter) {
    struct Case {
        const char* what;
        std::string field; // the block's 80 bytes (cut or zero-filled)
        std::string sent;
    };
    // A text with one plain number conversion is formatted with 42. Text the formatter does not
    // accept, for its kind or number of conversions, its width, or a result beyond the field, goes
    // out as written. A width of 64 still passes; 70 letters and 20 digits make 90 and do not fit.
    // An unterminated field loses its last byte to the closing zero.
    const Case cases[] = {
        {"counter", "%05d", "00042"},
        {"literal percent", "100%% paid", "100% paid"},
        {"string conversions", "%s%s%n", "%s%s%n"},
        {"wide field", "%0200d", "%0200d"},
        {"three conversions", "%x%x%x", "%x%x%x"},
        {"a field of 64", "%64d", std::string(62, ' ') + "42"},
        {"no end in the field", std::string(80, 'x'), std::string(79, 'x')},
        {"a result longer than the field", std::string(70, 'a') + "%020d", std::string(70, 'a') + "%020d"},
    };
    RSet.DocCounter = 41;
    for (const Case& c : cases) {
        ScanParameters p = validBlock();
        // Copied as raw bytes, so that the row with 80 letters really fills the field and leaves
        // no terminating zero.
        memcpy(p.Endorsement, c.field.data(), std::min(c.field.size(), sizeof p.Endorsement));
        ASSERT_EQ(cqSendScanParameters(&p), 1) << c.what;
        EXPECT_EQ(sentEndorsement(), c.sent) << c.what;
    }
}

TEST_F(ScanStart, EndorsementSettersAndTheEndorser) {
    ASSERT_EQ(cqsInkjetString(std::string(100, 'E').c_str()), 1);
    EXPECT_EQ(strnlen(scanSet().Endorsement, 80), 79u);
    ASSERT_EQ(cqSendScanParameters(&scanSet()), 1);
    EXPECT_EQ(sentEndorsement(), std::string(79, 'E'));
    ASSERT_EQ(cqsInkjetStringExt(std::string(100, 'F').c_str(), 3), 1);
    // The first byte is 0x80 with the given 3 added, and the text starts one byte later. That
    // leaves room for 78 letters and the closing zero.
    EXPECT_EQ(uint8_t(scanSet().Endorsement[0]), 0x83);
    EXPECT_EQ(strnlen(scanSet().Endorsement + 1, 79), 78u);
    ASSERT_EQ(cqSendScanParameters(&scanSet()), 1);
    EXPECT_EQ(sentEndorsement(), "\x83" + std::string(78, 'F'));
    // Without this capability bit both setters return -11 and leave the text that is already in
    // the block.
    deviceInfo().capabilities &= ~0x100u;
    EXPECT_EQ(cqsInkjetStringExt("G", 0x10), -11);
    EXPECT_EQ(cqsInkjetString("G"), -11);
    EXPECT_EQ(uint8_t(scanSet().Endorsement[0]), 0x83) << "unchanged";
    // A null text clears the endorsement and succeeds even with the capability bit off.
    EXPECT_EQ(cqsInkjetString(nullptr), 1);
    EXPECT_EQ(scanSet().Endorsement[0], 0);
}

// Marks rows of the restart table in which no parameter packet may be sent.
enum : int { kNone = -1 };

TEST_F(ScanStart, StartStepTable) {
    struct Case {
        const char* what;
        uint16_t stat, subst;
        int operation, force, readMode;
        uint32_t pocketBefore;
        int result;
        std::vector<int> ops; // after the mark
        std::vector<int> errors, warnings, started;
        int pocketByte;
    };
    const uint16_t feeder = DOC_IN_FEEDER;
    // A normal start asks the status (2), sends the parameters (10) and starts (1). A full pocket
    // is CQ_ERROR with a substatus bit, 0x2000 for pocket 0 and 0x1000 for pocket 1, and stops the
    // start only for the chosen pocket. The same bits in the status word mean almost full: they
    // warn with 4 or 8 and let the start go on. Fast mode with a document in the track ends after
    // the status.
    const Case cases[] = {
        {"a document in the feeder", feeder, 0, 0, 0, 0, 0, 1, {2, 10, 1}, {}, {}, {7}, 0},
        {"the feeder empty", 0, 0, 0, 0, 0, 0, 0, {2}, {}, {}, {}, 0},
        {"pocket 0 full", CQ_ERROR | feeder, 0x2000, 0, 0, 0, 0, 0, {2}, {32}, {}, {}, 0},
        {"pocket 0 full again", CQ_ERROR | feeder, 0x2000, 0, 0, 0, kPocketFull | 0x20, 0, {2}, {32}, {}, {}, 0},
        {"pocket 1 full", CQ_ERROR | feeder, 0x1000, 0, 0, 0, kPocketOne, 0, {2}, {64}, {}, {}, 0},
        {"pocket 1 full, pocket 0 chosen", CQ_ERROR | feeder, 0x1000, 0, 0, 0, 0, 1, {2, 10, 1}, {}, {}, {7}, 0},
        {"full no more", feeder, 0, 0, 0, 0, kPocketFull | 0x20, 1, {2, 10, 1}, {}, {}, {7}, 0},
        {"a track error", CQ_ERROR | feeder, 0x40, 0, 0, 0, 0, 0, {2}, {0x2000000}, {}, {}, 0},
        {"pocket 0 almost full", 0x2000 | feeder, 0, 0, 0, 0, 0, 1, {2, 10, 1}, {}, {4}, {7}, 0},
        {"pocket 0 warned before", 0x2000 | feeder, 0, 0, 0, 0, kPocket0Warned, 1, {2, 10, 1}, {}, {}, {7}, 0},
        {"pocket 1 almost full", 0x1000 | feeder, 0, 0, 0, 0, kPocketOne, 1, {2, 10, 1}, {}, {8}, {7}, 1},
        {"fast mode: the device feeds", feeder | DOC_IN_TRACK, 0, 0x80, 0, 0, 0, 1, {2}, {}, {}, {7}, 0},
        {"fast mode forced", feeder, 0, 0x80, 1, 0, 0, 1, {2, 10, 1}, {}, {}, {7}, 0},
        {"badge mode skips the pocket rules", CQ_ERROR | feeder, 0x2000, 0, 0, 0x2000, 0, 1, {2, 10, 1}, {}, {},
         {7}, 0},
    };
    for (const Case& c : cases) {
        scanSet().Operation = uint8_t(c.operation);
        scanSet().ReadMode = uint16_t(c.readMode);
        pocketState() = c.pocketBefore;
        sim().clearTrack(); // each row starts with an empty track
        sim().setStatusOverride(c.stat, c.subst);
        uint64_t since = mark();
        EXPECT_EQ(cqStartScanNP(7, c.force), c.result) << c.what;
        EXPECT_EQ(opsSince(since), c.ops) << c.what;
        EXPECT_EQ(errorCalls.take(), c.errors) << c.what;
        EXPECT_EQ(warningCalls.take(), c.warnings) << c.what;
        EXPECT_EQ(startedCalls.take(), c.started) << c.what;
        if (c.result == 1) {
            // Checked only after a start, since a stopped start need not have set the pocket byte.
            EXPECT_EQ(scanSet().Pocket, c.pocketByte) << c.what;
            EXPECT_EQ(linkState().lastStarted, 7u) << c.what;
        }
        // Cleared so that a 7 left by this row cannot satisfy the check in the next.
        linkState().lastStarted = 0;
    }
    sim().clearStatusOverride();
}

TEST_F(ScanStart, PocketFullIsReportedEveryTimeAndWarningsOnce) {
    // Empties the track before each call, so a document started by the call before cannot
    // influence this one.
    auto start = [&](uint16_t stat, uint16_t subst) {
        sim().clearTrack();
        sim().setStatusOverride(stat, subst);
        return cqStartScanNP(3, 0);
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(start(CQ_ERROR | DOC_IN_FEEDER, 0x2000), 0) << i;
        EXPECT_EQ(errorCalls.take(), std::vector<int>{32}) << "report " << i;
    }
    EXPECT_EQ(traceCount("E\tcqStartScanNP\t[0003] Pocket Full ["), 3);
    EXPECT_EQ(start(DOC_IN_FEEDER, 0), 1) << "emptied: the start goes on";
    // A status without the error takes back the full mark, so the pocket can be reported as full
    // again later.
    EXPECT_EQ(pocketState() & kPocketFull, 0u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(start(DOC_IN_FEEDER | 0x2000, 0), 1);
    // The warned mark is kept in the pocket state, so of three starts with the same bit only the
    // first warns.
    EXPECT_EQ(warningCalls.take(), std::vector<int>{4}) << "one warning for a standing warning bit";
    // Pocket 1 has a warning of its own: the mark left by pocket 0 does not silence it, and it too
    // comes once for two starts.
    pocketState() |= kPocketOne;
    for (int i = 0; i < 2; ++i) EXPECT_EQ(start(DOC_IN_FEEDER | 0x1000, 0), 1);
    EXPECT_EQ(warningCalls.take(), std::vector<int>{8});
    EXPECT_EQ(scanSet().Pocket, 1);
    sim().clearStatusOverride();
}

TEST_F(ScanStart, StartCommandCarriesNoDocumentNumber) {
    uint64_t since = mark();
    EXPECT_EQ(kovaScanNP(9), 1);
    auto sent = sim().log(since, cqsim::LogFilter::opcode(1));
    ASSERT_EQ(sent.size(), 1u);
    // The bytes are the opcode, two zeros and the length of 4. The 9 given to the call appears
    // nowhere, so the number is known to the host only.
    EXPECT_EQ(sent[0].block, (Bytes{1, 0, 0, 4}));
    expectWarnings("packet"); // started before any parameters came
}

TEST_F(ScanStart, FastModeWithNothingLeftStopsTheRun) {
    scanSet().Operation = 0x80;
    // Neither feeder nor track holds a document, so fast mode has nothing to go on with and clears
    // the run flag that SetUp had set.
    sim().setStatusOverride(0, 0);
    uint64_t since = mark();
    EXPECT_EQ(cqStartScanNP(4, 0), 0);
    EXPECT_EQ(engineFlags().runFlag, 0);
    EXPECT_EQ(opsSince(since), std::vector<int>{2});
    EXPECT_EQ(startedCalls.take(), std::vector<int>{});
    sim().clearStatusOverride();
}

TEST_F(ScanStart, OneDocumentGateAt254) {
    scanSet().FrontResolution = 254;
    sim().setStatusOverride(DOC_IN_FEEDER, 0);
    EXPECT_EQ(cqStartScanNP(1, 0), 1);
    // The first start at 254 closes the gate itself, and further starts return 0 until it is
    // opened again.
    EXPECT_EQ(engineFlags().oneDocumentGate, 1);
    uint64_t since = mark();
    EXPECT_EQ(cqStartScanNP(2, 0), 0) << "one document in flight";
    EXPECT_TRUE(opsSince(since).empty()) << "nothing is asked of the device";
    engineFlags().oneDocumentGate = 0; // the document is done
    EXPECT_EQ(cqStartScanNP(2, 0), 1);
    EXPECT_EQ(startedCalls.take(), (std::vector<int>{1, 2}));
    sim().clearStatusOverride();
}

TEST_F(ScanStart, AFreshPollIsReused) {
    while (plat::nowMs() < 400) plat::sleepMs(50); // room on the clock for a poll 200 ms ago
    sim().setStatusOverride(0, 0); // what the device would say now
    // The published status shows a document while the device would report none, so the result
    // tells which of the two the start relied on.
    publishStatus(DeviceStatus{DOC_IN_FEEDER, 0});
    linkState().lastPollTime = plat::nowMs();
    uint64_t since = mark();
    EXPECT_EQ(cqStartScanNP(5, 0), 1);
    EXPECT_EQ(opsSince(since), (std::vector<int>{10, 1})) << "no status read";
    for (uint64_t polled : {plat::nowMs() - 200, uint64_t(0)}) {
        // Published again in each round, so the status in hand still promises a document and only
        // its age can make the start ask the device.
        publishStatus(DeviceStatus{DOC_IN_FEEDER, 0});
        linkState().lastPollTime = polled; // too old, or no poll at all
        since = mark();
        EXPECT_EQ(cqStartScanNP(6, 0), 0) << polled;
        EXPECT_EQ(opsSince(since), std::vector<int>{2}) << polled;
    }
    sim().clearStatusOverride();
}

TEST_F(ScanStart, TransportFailuresOfTheStartStep) {
    struct Case {
        const char* fault;
        std::vector<int> errors;
        const char* line;
    };
    // One row for each exchange of the start step. A bad parameter reply is reported twice, first
    // as 8291 by the sending step and then as 8200; the other rows report once. The result is -9
    // in all three.
    const Case cases[] = {
        {"op=2 : noreply", {8192 + 9}, "E\tcqStartScanNP [0007] Error [8201]"},
        {"op=10 : badack=0", {8192 + 99, 8192 + 8}, "E\tcqSendParameters() Error [8291]"},
        {"op=1 : badack=0", {8192 + 8}, "E\tcqStartScanNP() Error in kovaScanNP(7)"},
    };
    sim().setStatusOverride(DOC_IN_FEEDER, 0);
    for (const Case& c : cases) {
        ASSERT_GT(sim().inject(c.fault), 0);
        EXPECT_EQ(cqStartScanNP(7, 0), -9) << c.fault;
        EXPECT_EQ(errorCalls.take(), c.errors) << c.fault;
        EXPECT_EQ(traceCount(c.line), 1) << c.line;
        EXPECT_EQ(startedCalls.take(), std::vector<int>{}) << c.fault;
        sim().clearFaults();
    }
    sim().clearStatusOverride();
}

// The poll in hand showed room, but the pocket filled before the start came: the scanner refuses the start,
// and the start step reports the pocket's error from a fresh status, not a transport error.
TEST_F(ScanStart, AStartRefusedForAPocketThatFilledIsThePocketsError) {
    while (plat::nowMs() < 400) plat::sleepMs(50);
    // Pocket 1 is the chosen one, so the error must be 64 and not the 32 of pocket 0.
    pocketState() = kPocketOne;
    ASSERT_GT(sim().inject("pocketfull=1"), 0);
    publishStatus(DeviceStatus{DOC_IN_FEEDER, 0});
    linkState().lastPollTime = plat::nowMs();
    uint64_t since = mark();
    EXPECT_EQ(cqStartScanNP(5, 0), 0);
    EXPECT_EQ(opsSince(since), (std::vector<int>{10, 1, 2})) << "the refused start, then the status";
    EXPECT_EQ(errorCalls.take(), std::vector<int>{64});
    EXPECT_EQ(traceCount("E\tcqStartScanNP\t[0005] Pocket Full ["), 1);
    EXPECT_EQ(traceCount("Error in kovaScanNP"), 0);
    EXPECT_EQ(startedCalls.take(), std::vector<int>{});
    expectRefusals(1);
}

TEST_F(ScanStart, RestartKeepsTheBlocksOperation) {
    struct Case {
        int mode;
        bool statusError;
        const char* fault;
        int result, sentOperation, decision;
    };
    // The mode replaces the operation for this one packet, so 24 goes out as 0x18, while mode 0
    // sends the block's own 0x02. The decision is 1 after a restart, 3 for mode 24, 2 when a
    // status error forbids it and 0 when the sending failed.
    const Case cases[] = {
        {0, false, nullptr, 1, 0x02, 1},      {1, false, nullptr, 1, 0x01, 1},
        {4, false, nullptr, 1, 0x04, 1},      {8, false, nullptr, 1, 0x08, 1},
        {24, false, nullptr, 1, 0x18, 3},     {24, true, nullptr, -1, kNone, 2},
        {8, true, nullptr, -1, kNone, 2},     {1, true, nullptr, 1, 0x01, 1}, // no status check for mode 1
        {24, false, "op=10 : badack=0", -1, 0x18, 0},
    };
    resolutions(200, 200, 200);
    RSet.InWidthFrontRed = 1700;
    RSet.InHeightFrontRed = 830;
    for (const Case& c : cases) {
        // Both values are set again for each row, so the decision and the kept operation are
        // results of this call alone.
        scanSet().Operation = 0x02;
        linkState().touchAndGoDecision = 0;
        sim().setStatusOverride(c.statusError ? CQ_ERROR | DOC_IN_TRACK : DOC_IN_TRACK, c.statusError ? 0x40 : 0);
        if (c.fault) sim().inject(c.fault);
        uint64_t since = mark();
        EXPECT_EQ(cqSortAndTreat(c.mode), c.result) << c.mode;
        auto sent = sim().log(since, cqsim::LogFilter::opcode(10));
        if (c.sentOperation == kNone) {
            EXPECT_TRUE(sent.empty()) << c.mode;
        } else {
            ASSERT_EQ(sent.size(), 1u) << c.mode;
            // The operation is byte 12 of the packet, behind the 4 bytes of the command head.
            EXPECT_EQ(sent[0].block[4 + 12], c.sentOperation) << c.mode;
        }
        EXPECT_EQ(linkState().touchAndGoDecision, c.decision) << c.mode;
        EXPECT_EQ(scanSet().Operation, 0x02) << c.mode << ": the next documents keep the run's operation";
        sim().clearFaults();
        // Discards what the failing rows reported, so it does not stay for later checks.
        errorCalls.take();
    }
    sim().clearStatusOverride();
}

TEST_F(ScanStart, LateChangeWithinItsWindow) {
    EXPECT_EQ(cqModifyTimeout(0), 960);
    // This call only marks a change as pending; the command itself goes out with the next call.
    EXPECT_EQ(cqSendScanParams(), 0);
    EXPECT_EQ(linkState().modifyPending, 1);
    linkState().scanStartTime = plat::nowMs() - 100;
    EXPECT_EQ(sendModifyDocParams(nullptr, 0), 1);
    auto sent = sim().log(0, cqsim::LogFilter::opcode(33));
    ASSERT_EQ(sent.size(), 1u);
    // The 92 bytes are the 4 of the head, whose last byte repeats the length, and 88 of content,
    // all zero for a null text.
    EXPECT_EQ(sent[0].length, 92);
    EXPECT_EQ(Bytes(sent[0].block.begin(), sent[0].block.begin() + 4), Bytes({33, 0, 0, 92}));
    EXPECT_EQ(Bytes(sent[0].block.begin() + 4, sent[0].block.end()), Bytes(88, 0));
    RSet.TRACELEVEL = 1;
    linkState().lastStarted = 12;
    // A start 5000 ms ago lies outside the window of 960, so the change is turned away with -10,
    // an error callback and a warning that names the document.
    linkState().scanStartTime = plat::nowMs() - 5000;
    EXPECT_EQ(sendModifyDocParams(nullptr, 0), -10);
    EXPECT_EQ(errorCalls.take(), std::vector<int>{0x100000});
    EXPECT_EQ(traceCount("W\tcqModifyDocParams() Late ["), 1);
    EXPECT_EQ(traceCount("for Doc 12"), 1);
    // The start time is left as it was: 5000 ms are within the new window, so the same call now
    // succeeds.
    EXPECT_EQ(cqModifyTimeout(10000), 10000);
    EXPECT_EQ(sendModifyDocParams(nullptr, 0), 1) << "a wider window";
}

TEST_F(ScanStart, EjectEndsInTheTrackClearCallback) {
    RSet.TRACELEVEL = 1;
    linkState().lastStarted = 12;
    RSet.DocCounter = 12;
    uint64_t since = mark();
    // The call returns before the track is clear; the end comes through the callback, so the test
    // has to wait for it.
    ASSERT_EQ(cqEject(), 1);
    ASSERT_TRUE(trackCalls.waitForOne(60000));
    // The last started document, 12, is not below the counter, also 12, so its number is reported.
    EXPECT_EQ(trackCalls.take(), std::vector<int>{12}) << "the last started document";
    auto sent = sim().log(since, cqsim::LogFilter::opcode(6));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].param, 4) << "the eject";
    EXPECT_EQ(traceCount("I\tcqWaitTrackClear(): Return [12]"), 1);

    sim().setStatusOverride(DOC_IN_TRACK, 0); // the track never clears
    RSet.DocCounter = 13;                      // no started document above the counter
    // Now the counter of 13 is above the last started document, so the callback brings -999999. It
    // still comes although the track stays occupied, and no error is reported.
    ASSERT_EQ(cqEject(), 1);
    ASSERT_TRUE(trackCalls.waitForOne(60000));
    EXPECT_EQ(trackCalls.take(), std::vector<int>{-999999});
    EXPECT_EQ(errorCalls.take(), std::vector<int>{});
    sim().clearStatusOverride();
}

TEST_F(ScanStart, EjectThreadsDoNotPileUp) {
    // Starts from no held threads, so the count at the end comes from the five ejects alone.
    ASSERT_TRUE(threadsJoinAll(60000));
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(cqEject(), 1);
        ASSERT_TRUE(trackCalls.waitForOne(60000));
        // Emptied in each round, or the next wait would return at once on this value.
        trackCalls.take();
        while (threadsRunning() > 0) plat::sleepMs(10); // the callback comes just before the thread ends
    }
    // An ended thread is held until someone joins it. The last eject has no successor, so one
    // remains for the teardown to join.
    EXPECT_EQ(threadsHeld(), 1) << "each eject joins the ended thread of the one before";
}

TEST_F(ScanStart, EjectWaitWaitsItself) {
    linkState().lastStarted = 3;
    RSet.DocCounter = 3;
    // The document number comes back as the result, by the same rule as in the callback: 3 started
    // with the counter at 3 gives 3.
    EXPECT_EQ(cqEjectWait(), 3);
    EXPECT_EQ(trackCalls.take(), std::vector<int>{}) << "no callback when the caller waits";
}

} // namespace
