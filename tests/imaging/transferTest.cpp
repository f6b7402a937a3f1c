// The transfers against the simulator's pattern area, where byte i of device memory is i mod 251.
#include "allocator.h"
#include "cameraGains.h"
#include "deviceCommands.h"
#include "deviceInfo.h"
#include "engineFlags.h"
#include "imageTransfer.h"
#include "imageWindows.h"
#include "imagingLog.h"
#include "linkState.h"
#include "previewHook.h"
#include "previewTransfer.h"
#include "runControl.h"
#include "settingsFile.h"
#include "sideFixtures.h"
#include "simFixture.h"
#include "testPacket.h"
#include "testPictures.h"
#include "usbDriverAccess.h"
#include "usbHost.h"
#include "windowTransfer.h"

#include "cqcallbacks.h"
#include "cqrun.h"
#include "plat/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
// Device address where the pattern starts. Expected values count their byte index from here, so
// index 0x200000 is device address 0x2200000.
constexpr uint32_t kPattern = 0x2000000;

// Codes passed to the error callback, in order. SetUp empties the list, and a test that provokes
// an error compares the whole list, so an additional report fails it too.
std::vector<int> errors;
void recordError(int code) {
    errors.push_back(code);
}

// A copy of a bucket's fields, because the bucket itself goes back to the pool. The data pointer
// still leads into the slot's memory and is good only until the slot is released.
struct Posted {
    uint32_t code;
    uint8_t* data;
    uint32_t bytes;
    uint32_t lines = 0;
};

struct Painted {
    int width = 0, height = 0, rowBytes = 0, channels = 0, calls = 0;
    Bytes pixels;
} painted;
void recordPaint(void*, const PreviewPicture& p) {
    painted.width = p.width, painted.height = p.height, painted.rowBytes = p.rowBytes;
    painted.channels = p.channels;
    painted.pixels.assign(p.pixels, p.pixels + size_t(p.rowBytes) * p.height);
    ++painted.calls;
}

// A slot of 64 column bytes and 101 scan lines, with its bucket queue, side event and a pool of buckets;
// blocks of 30 lines.
class Transfer : public cqtest::SimFixture {
  protected:
    int timeScale() override { return 2; }
    void SetUp() override {
        SimFixture::SetUp();
        // If the simulator did not start, the lines below would have nothing to work with;
        // TearDown copes with the missing slot.
        if (HasFatalFailure()) return;
        usbDriverResetForTest();
        usbTraceMask = 0;
        usbProductId = 1;
        RSet = RSetRecord{};
        RSet.OverlappedCallbacks = 1;
        // 30 lines of 64 bytes are 1920 bytes, so 101 lines make three full blocks and one of 11
        // lines.
        RSet.TransferBlock = 30 * 64;
        deviceInfo().capabilities = 0xFFFF;
        deviceInfo().grayScale16 = 0;
        setGainsLoaded(false);
        errors.clear();
        cqOnError(recordError);
        // The log goes on from earlier tests, so only the text behind this point is searched.
        logFrom_ = cqtest::imagingLogText().size();
        makeSlot(kBucketPoolSize);
    }
    void TearDown() override {
        // The slot goes first, while pool and queues still exist, and the settings are reset last,
        // after the simulator has been taken down.
        releaseSlot();
        cqOnError(nullptr);
        setPreviewPainter(nullptr);
        LinkState& ls = linkState();
        ls.transferRunning = 0;
        ls.modifyPending = 0;
        ls.scanStartTime = 0;
        deviceInfo().grayScale16 = 0;
        stopFastRequest = 0;
        usbDriverResetForTest();
        SimFixture::TearDown();
        RSet = RSetRecord{};
    }
    void releaseSlot() {
        if (!slot) return;
        // Queued buckets are nodes of the pool and return to it before either queue is destroyed.
        // The queue and the event are closed before the record that holds them is freed.
        dropBuckets();
        queueDestroy(slot->bucketQueue);
        queueDestroy(pool);
        handleClose(slot->sideEvent);
        slot.reset();
    }
    void makeSlot(int buckets, cqtest::Geometry g = geometry()) {
        // A test may call this again for another geometry or pool size; the slot made by SetUp is
        // released first.
        releaseSlot();
        pool = queueCreate(buckets, kBucketSliceSize);
        slot = cqtest::makeSide(g);
        slot->sideId = kSideBack;
        // The log shows this number and the side as [0007, 2], which the expected messages below
        // contain.
        slot->mainDescriptor.DocNumber = 7;
        slot->scanResolution = 200;
        slot->bucketPool = pool;
        // This queue has no buckets of its own: they are moved here from the pool when a block is
        // posted.
        slot->bucketQueue = queueCreate(0, 0);
        slot->sideEvent = eventCreate();
    }
    static cqtest::Geometry geometry() {
        cqtest::Geometry g;
        g.rotation = 90, g.flip = 0, g.columnBytes = 64, g.columnHeight = 64, g.width = 101;
        return g;
    }
    // The buckets posted, in order; they go back to the pool.
    std::vector<Posted> takeBuckets() {
        std::vector<Posted> out;
        // Emptying the queue also refills the pool, so a test can run several transfers on one
        // slot.
        while (QueueNode* n = queueTake(slot->bucketQueue)) {
            auto* b = static_cast<ImageBucket*>(n->data);
            EXPECT_EQ(b->slot, slot.get());
            out.push_back({b->code, b->data, b->bytes, b->linesPerPlane});
            queuePut(n, pool);
        }
        return out;
    }
    void dropBuckets() {
        while (QueueNode* n = queueTake(slot->bucketQueue))
            queuePut(n, pool);
    }
    // Every record of the simulator's log is in once one more exchange has been answered.
    std::vector<cqsim::LogRecord> commands(int op) {
        DeviceStatus s{};
        readStatus(s);
        // A negative op selects all commands. The status request just sent can be among them, so
        // callers filter by the operations they care about.
        std::vector<cqsim::LogRecord> out;
        for (const auto& r : sim().log())
            if (r.kind == cqsim::RecordKind::Command && (op < 0 || r.op == op)) out.push_back(r);
        return out;
    }
    std::vector<uint32_t> bulkCounts() {
        std::vector<uint32_t> out;
        for (const auto& r : commands(36)) {
            // The number begins 6 characters on, after the text count=, and stoul stops at the
            // first character that is not a digit. A record without the field counts as 0.
            size_t at = r.fields.find("count=");
            out.push_back(at == std::string::npos ? 0 : uint32_t(std::stoul(r.fields.substr(at + 6))));
        }
        return out;
    }
    std::string log() { return cqtest::imagingLogText().substr(logFrom_); }
    bool logged(const std::string& text) { return log().find(text) != std::string::npos; }
    // The simulator refuses what is not built yet; tests that touch it take what it counted.
    void acceptWhatTheSimulatorCounted() {
        // Takes the refusals and warnings counted up to now as expected, so it has to be called
        // after the disturbed exchange.
        cqsim::Counters c = sim().counters();
        expectRefusals(c.refusals);
        for (const auto& [kind, n] : c.warnings)
            expectWarnings(kind, n);
        allowPendingFaults();
    }
    // A streamed transfer without a preview reads from wherever the device address stands, so it
    // has to be set first. The preview and the cut set it themselves. The ASSERT ends only this
    // helper, not the test that calls it.
    void pointAtPattern() { ASSERT_EQ(kovaSetAddrE(kPattern, 0), 1); }

    Queue* pool = nullptr;
    cqtest::SidePtr slot;

  private:
    size_t logFrom_ = 0;
};

// Darkness of pattern byte i.
uint8_t dark(uint64_t i) {
    // Transfers deliver brightness inverted: byte 0 gives 255, byte 250 gives 5, and byte 251
    // starts again at 255. Lines of 64 or 420 bytes are no multiple of 251, so a line out of place
    // shows.
    return uint8_t(255 - i % 251);
}

TEST_F(Transfer, StreamedSideArrivesWholeAndInOrder) {
    RSet.TRACELEVEL = 0x2;
    pointAtPattern();
    ASSERT_EQ(doKovaRecOVT(slot.get(), kPattern), 1);
    EXPECT_EQ(bulkCounts(), (std::vector<uint32_t>{1920, 1920, 1920, 704}));
    const std::vector<Posted> posted = takeBuckets();
    ASSERT_EQ(posted.size(), 4u);
    uint8_t* at = slot->transferBuffer;
    for (size_t i = 0; i < posted.size(); ++i) {
        // The first bucket alone carries the new document code; the blocks behind it continue the
        // same document.
        EXPECT_EQ(posted[i].code, i == 0 ? kBucketNewDocument : kBucketMoreData);
        EXPECT_EQ(posted[i].data, at) << "each block behind the previous one";
        at += posted[i].bytes;
    }
    EXPECT_EQ(at, slot->transferBuffer + 101 * 64);
    // The comparisons are gathered in one flag, so a shifted block gives one failure instead of
    // thousands.
    bool darkness = true;
    for (uint32_t i = 0; i < 101 * 64; ++i)
        darkness &= slot->transferBuffer[i] == dark(i);
    EXPECT_TRUE(darkness) << "inverted, whole and in order";
    EXPECT_EQ(slot->lastPacket, 1);
    EXPECT_EQ(linkState().transferRunning.load(), 0);
    EXPECT_TRUE(logged(" M\tdoKovaRecOVT\t[0007, 2, 2000000] Start CQS transfer ..."));
    EXPECT_TRUE(logged(" M\tdoKovaRecOVT\t[0007, 2] End CQS transfer ..."));

    // The processing thread's part: placing the buckets gives the pattern turned upright.
    for (const Posted& p : posted)
        slot->placement(slot.get(), p.data, p.bytes);
    // The slot counts the placed lines itself and marks the picture complete once the last bucket
    // is in.
    ASSERT_EQ(slot->complete, 1);
    bool placed = true;
    // Row j, column k of the 101 wide picture is pixel j of scan line k. The value is plain
    // brightness again, so placing undoes the inversion.
    for (int k = 0; k < 101; ++k)
        for (int j = 0; j < 64; ++j)
            placed &= slot->placementBuffer[j * 101 + k] == uint8_t((k * 64 + j) % 251);
    EXPECT_TRUE(placed);
}

TEST_F(Transfer, SixteenLevelsComeAsHalfTheBytes) {
    deviceInfo().grayScale16 = 1;
    pointAtPattern();
    ASSERT_EQ(doKovaRecOVT(slot.get(), kPattern), 1);
    EXPECT_EQ(bulkCounts(), (std::vector<uint32_t>{1920, 1312})) << "3232 packed bytes in blocks of 1920";
    const std::vector<Posted> posted = takeBuckets();
    ASSERT_EQ(posted.size(), 2u);
    // A bucket gives the size after unpacking: 1920 packed bytes become 3840 pixels and 1312
    // become 2624.
    EXPECT_EQ(posted[0].bytes, 3840u);
    EXPECT_EQ(posted[1].bytes, 2624u);
    bool unpacked = true;
    for (uint32_t i = 0; i < 3232; ++i) {
        const uint8_t b = uint8_t(i % 251);
        // The low half of a byte is the first pixel and the high half the second. Byte 0x21 gives
        // brightness 16 and 32, stored as 239 and 223.
        unpacked &= slot->transferBuffer[2 * i] == 255 - 16 * (b & 15);
        unpacked &= slot->transferBuffer[2 * i + 1] == 255 - (b & 240);
    }
    EXPECT_TRUE(unpacked);
}

TEST_F(Transfer, FailedBlockEndsTheSide) {
    pointAtPattern();
    // The second bulk read ends short. Blocks are counted from 0 in the log, so it appears there
    // as block 1.
    sim().inject("op=36 nth=2 : bulkshort@1=10");
    EXPECT_EQ(doKovaRecOVT(slot.get(), kPattern), -1);
    EXPECT_EQ(errors, std::vector<int>{8198});
    EXPECT_TRUE(logged("EM\tdoKovaRecOVT [0007, 2] Error CQS transfer block 1"));
    const std::vector<Posted> posted = takeBuckets();
    ASSERT_EQ(posted.size(), 1u) << "the bucket posted before stays";
    EXPECT_EQ(posted[0].code, kBucketNewDocument);
    EXPECT_EQ(linkState().transferRunning.load(), 1) << "left for the scan thread to clear";
    // The side is not marked finished, so a processing thread can tell it from one that arrived
    // whole.
    EXPECT_EQ(slot->lastPacket, 0);
    acceptWhatTheSimulatorCounted();
}

// A processing thread that waits for the side's event and takes the buckets queued each time it wakes,
// as the side's processing thread does, gets every bucket that a streamed side posts, whether the side
// arrives whole or a block fails on the way.
TEST_F(Transfer, EveryPostedBucketReachesAThreadThatWaitsForTheSideEvent) {
    RSet.TransferBlock = 10 * 64; // 11 blocks: some posted between the wakes
    struct Case {
        const char* fault;
        int result;
        // 101 lines in blocks of 10 make 11 buckets. When the fourth read fails, the three posted
        // before it must still arrive.
        size_t buckets;
    };
    for (const Case& c : {Case{nullptr, 1, 11}, Case{"op=36 nth=4 : bulkshort@1=10", -1, 3}}) {
        SCOPED_TRACE(c.fault ? c.fault : "whole");
        // Each case starts with a new slot, so no bucket or event signal is left over from the
        // case before.
        makeSlot(kBucketPoolSize);
        if (c.fault) sim().inject(c.fault);
        std::atomic<size_t> taken{0};
        std::atomic<bool> stop{false};
        std::thread processing([&] {
            while (!stop) {
                // The wait ends after 50 ms at the latest, so the thread notices stop even when no
                // further event comes.
                if (eventWait(slot->sideEvent, 50) != 1) continue;
                // Several blocks may be posted before the thread wakes once, so it empties the
                // queue instead of taking one bucket per wake.
                while (QueueNode* n = queueTake(slot->bucketQueue)) {
                    queuePut(n, pool);
                    ++taken;
                }
            }
        });
        pointAtPattern();
        EXPECT_EQ(doKovaRecOVT(slot.get(), kPattern), c.result);
        // The transfer may return before the thread has taken the last buckets. The deadline of 20
        // seconds turns a lost wake into a failed count instead of a hanging test.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (taken < c.buckets && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        // The thread uses the slot and the pool, so it has to be joined before the next makeSlot
        // releases them.
        stop = true;
        processing.join();
        EXPECT_EQ(taken.load(), c.buckets);
        if (c.fault) acceptWhatTheSimulatorCounted();
        errors.clear();
        // A failed transfer leaves this flag set for the scan thread; no such thread runs here, so
        // the test clears it.
        linkState().transferRunning = 0;
    }
}

TEST_F(Transfer, EmptyBucketPoolEndsTheSide) {
    // Nobody returns buckets during the transfer, so a pool of two is used up when the third block
    // wants one.
    makeSlot(2);
    pointAtPattern();
    EXPECT_EQ(doKovaRecOVT(slot.get(), kPattern), -1);
    EXPECT_EQ(errors, std::vector<int>{16384});
    EXPECT_TRUE(logged("EM\tdoKovaRecOVT [0007, 2] Error bucket retrieval block 3"));
    EXPECT_EQ(takeBuckets().size(), 2u);
}

TEST_F(Transfer, RefusedAddressAroundThePreviewStopsTheRun) {
    // Both this setting and the slot's flag ask for a preview, and with it the transfer sets the
    // device address itself. That first address command is the one refused here, so pointAtPattern
    // is not called.
    RSet.OnlineDisplay = 2;
    slot->previewFlag = 1;
    // Set beforehand so that the stop can be seen as a change back to 0.
    engineFlags().runFlag = 1;
    sim().inject("op=3 : badack=5");
    EXPECT_EQ(doKovaRecOVT(slot.get(), kPattern), -1);
    EXPECT_EQ(errors, std::vector<int>{8197});
    EXPECT_TRUE(logged("EM\tdokovaRecOVT [0007, 2] Error CQS transfer"));
    EXPECT_EQ(engineFlags().runFlag.load(), 0) << "cqStop";
    EXPECT_TRUE(commands(36).empty());
    engineFlags().runFlag = 0;
}

TEST_F(Transfer, PreviewIsReadReducedAndPaintedFirst) {
    setPreviewPainter(recordPaint);
    painted = {};
    RSet.OnlineDisplay = 2;
    slot->previewFlag = 1;
    ASSERT_EQ(doKovaRecOVT(slot.get(), kPattern), 1);
    std::vector<cqsim::LogRecord> all = commands(-1);
    // Only address commands (3) and bulk reads (36) are kept, each with its parameter, to show
    // their order: address for the reduced read, the preview's data, then the address again for
    // the full read.
    std::vector<std::string> order;
    for (const auto& r : all)
        if (r.op == 3 || r.op == 36) order.push_back(std::to_string(r.op) + ":" + std::to_string(r.param));
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(order[0], "3:64");
    EXPECT_EQ(order[1], "36:0");
    EXPECT_EQ(order[2], "3:0");
    // The product is formed before the division: 16 x 101 / 4 = 404 bytes, 4 more than 25 whole
    // lines of 16 pixels take.
    EXPECT_EQ(bulkCounts().front(), 16u * 101 / 4) << "64 / 4 pixels by 101 / 4 lines";
    ASSERT_EQ(painted.calls, 1);
    EXPECT_EQ(painted.rowBytes, 24) << "25 lines rounded down to 24";
    EXPECT_EQ(painted.width, 23);
    EXPECT_EQ(painted.height, 16);
    // Of the 24 lines used the last is 23, so the first pixel is pattern byte 368, which is 117.
    EXPECT_EQ(painted.pixels[0], uint8_t(23 * 16 % 251)) << "a front side: column 0 from the last line";
    // The document itself still arrives in its four blocks after the preview.
    EXPECT_EQ(takeBuckets().size(), 4u);
}

TEST_F(Transfer, FailedPreviewLeavesTheTransferGoingOn) {
    RSet.OnlineDisplay = 2;
    slot->previewFlag = 1;
    // The first bulk read belongs to the preview. Its failure is reported through the callback,
    // yet the transfer returns 1 and delivers the whole side.
    sim().inject("op=36 nth=1 : bulkshort@1=5");
    EXPECT_EQ(doKovaRecOVT(slot.get(), kPattern), 1);
    EXPECT_EQ(errors, std::vector<int>{8198});
    EXPECT_TRUE(logged("EM\tdoKovaRecOVTPreview [0007, 2] Error CQS transfer block 0"));
    EXPECT_EQ(takeBuckets().size(), 4u);
    acceptWhatTheSimulatorCounted();
}

TEST_F(Transfer, PreviewOnlyWhenAskedForTwice) {
    // The preview needs OnlineDisplay 2 and the slot's flag together; each case lacks one of them.
    struct Case {
        int display, flag;
    } cases[] = {{2, 0}, {1, 1}, {0, 1}};
    for (const Case& c : cases) {
        RSet.OnlineDisplay = c.display;
        slot->previewFlag = int16_t(c.flag);
        pointAtPattern();
        ASSERT_EQ(doKovaRecOVT(slot.get(), kPattern), 1);
        // The buckets go back so that the next case does not run out of them.
        dropBuckets();
    }
    // Parameter 64 marks the address command of a reduced read, so its absence shows that no
    // preview was requested.
    for (const auto& r : commands(3))
        EXPECT_NE(r.param, 64);
}

// Transfer block settings below one scan line read one line per block instead of none forever.
TEST_F(Transfer, BlockSettingBelowOneLine) {
    // 10 bytes hold no whole line of 64, and the division would give blocks of 0 lines; the
    // transfer raises that to one line.
    RSet.TransferBlock = 10;
    pointAtPattern();
    ASSERT_EQ(doKovaRecOVT(slot.get(), kPattern), 1);
    EXPECT_EQ(bulkCounts(), std::vector<uint32_t>(101, 64));
    EXPECT_EQ(takeBuckets().size(), 101u);
}

TEST_F(Transfer, RequestsOfOtherThreadsGoBetweenBlocks) {
    // Two requests wait when the transfer starts, a modified setting and a fast stop. Both are
    // expected on the device before the first block is read.
    linkState().modifyPending = 1;
    linkState().scanStartTime = plat::nowMs();
    scanSet().Operation = 128;
    stopFastRequest = 1;
    pointAtPattern();
    ASSERT_EQ(doKovaRecOVT(slot.get(), kPattern), 1);
    std::vector<int> ops;
    for (const auto& r : commands(-1))
        if (r.op == 33 || r.op == 35 || r.op == 36) ops.push_back(r.op);
    EXPECT_EQ(ops, (std::vector<int>{33, 35, 36, 36, 36, 36}));
    // Each request is cleared when it has been sent, so it does not go out again before the next
    // block.
    EXPECT_EQ(linkState().modifyPending.load(), 0);
    EXPECT_EQ(stopFastRequest.load(), 0);
    scanSet().Operation = 0;
    acceptWhatTheSimulatorCounted();
    errors.clear();
}

// A slot whose picture does not fit its buffer, or whose lines reach beyond the gain table, is refused
// before anything is read.
TEST_F(Transfer, GeometryTheBuffersCannotHoldIsRefused) {
    cqtest::Geometry wide = geometry();
    // A frame of 20 on both sides needs 101 x (64 + 40) = 10504 bytes, but the buffer gets only
    // 101 x (64 + 20) = 8484.
    wide.frame = 20, wide.cut = true, wide.bufferBytes = 101 * (64 + 20);
    makeSlot(4, wide);
    EXPECT_EQ(doKovaRecOVT(slot.get(), kPattern), -1);
    EXPECT_TRUE(logged("EM\tdoKovaRecOVT [0007, 2] Error picture 101 x 64 outside its buffer or data"));
    cqtest::Geometry longLines = geometry();
    // The gain table has 864 positions a row. The length of 900 matters here because the OCR
    // camera is reported and its gains are marked as loaded.
    longLines.columnBytes = 900, longLines.columnHeight = 900;
    makeSlot(4, longLines);
    deviceInfo().capabilities = kCapabilityOcrCamera;
    setGainsLoaded(true);
    EXPECT_EQ(doKovaRecCut(slot.get(), kPattern), -1);
    EXPECT_TRUE(logged("EM\tdoKovaRecCut [0007, 2] Error side geometry 900 x 101"));
    setGainsLoaded(false);
    deviceInfo().capabilities = 0xFFFF;
    EXPECT_EQ(errors, (std::vector<int>{16384, 16384}));
    // No bulk read was sent in either case, so the refusal comes before any data moves.
    EXPECT_TRUE(commands(36).empty());
}

// A picture that would need more lines than the transfer reads would never complete.
TEST_F(Transfer, PictureBeyondTheTransferredLinesIsRefused) {
    cqtest::Geometry g = geometry();
    // Skipping 199 lines and placing 101 takes 300 lines, while the read supplies only 101.
    g.rotation = 270, g.flip = 1, g.linesAfterCut = 300; // 199 lines to skip before the 101 placed
    makeSlot(4, g);
    slot->maximumLines = 300;
    EXPECT_EQ(doKovaRecOVT(slot.get(), kPattern), -1);
    EXPECT_TRUE(logged("EM\tdoKovaRecOVT [0007, 2] Error picture 101 x 64 outside its buffer or data"));
    EXPECT_EQ(errors, std::vector<int>{16384});
    EXPECT_TRUE(commands(36).empty());
}

// A line offset beyond the lines the cut keeps leaves no picture: refused after the read.
TEST_F(Transfer, CutWithTheOffsetBeyondTheDocument) {
    // At this threshold no edge is found and the cut keeps 100 of the 101 lines. The offset of 150
    // then makes the width 100 - 150 = -50, the number in the log.
    engineSettings().cutThresholdHF = 0;
    slot->lineOffset = 150;
    EXPECT_EQ(doKovaRecCut(slot.get(), kPattern), -1);
    // The settings are shared, so they return to their defaults before the checks, where a failed
    // ASSERT could leave the test.
    engineSettings() = EngineSettings{};
    EXPECT_EQ(errors, std::vector<int>{16384});
    EXPECT_TRUE(logged("EM\tdoKovaRecCut [0007, 2] Error picture -50 x 64 outside its buffer or data"));
    EXPECT_TRUE(takeBuckets().empty());
}

// A side in which every line reads as track: the whole side stays, aligned to 100 lines.
TEST_F(Transfer, CutSideWithoutEdgesKeepsItsAlignedLines) {
    engineSettings().cutThresholdHF = 0;
    RSet.TRACELEVEL = 0x2;
    ASSERT_EQ(doKovaRecCut(slot.get(), kPattern), 1);
    engineSettings() = EngineSettings{};
    const std::vector<Posted> posted = takeBuckets();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].code, kBucketNewDocument);
    EXPECT_EQ(posted[0].data, slot->transferBuffer);
    // A cut side is posted as a single bucket, because its edges are known only after all lines
    // have been read.
    EXPECT_EQ(posted[0].bytes, 100u * 64);
    EXPECT_EQ(slot->linesAfterCut, 100);
    EXPECT_EQ(slot->placedWidth, 100);
    EXPECT_EQ(slot->lastPacket, 1);
    EXPECT_EQ(slot->transferBuffer[6463], dark(6463));
    EXPECT_TRUE(logged(" M\tdoKovaRecCut\t[0007, 2, 2000000] Start CQS transfer ..."));
    slot->placement(slot.get(), posted[0].data, posted[0].bytes);
    EXPECT_EQ(slot->complete, 1);
}

TEST_F(Transfer, RefusedAddressOfTheCut) {
    engineFlags().runFlag = 1;
    // The cut sets its own address, so this test does not point at the pattern: the refused
    // command is the cut's own.
    sim().inject("op=3 : badack=5");
    EXPECT_EQ(doKovaRecCut(slot.get(), kPattern), -1);
    EXPECT_EQ(errors, std::vector<int>{8197});
    EXPECT_TRUE(logged("EM\tdoKovaRecCut [0007, 2] Error CQS transfer"));
    EXPECT_EQ(engineFlags().runFlag.load(), 0);
    EXPECT_TRUE(takeBuckets().empty());
    engineFlags().runFlag = 0;
}

// The colour preview: three planes 0x200000 apart, each read reduced.
TEST_F(Transfer, ColourPreviewOfThreePlanes) {
    setPreviewPainter(recordPaint);
    painted = {};
    ASSERT_EQ(doKovaRecOVTCPreview(slot.get(), kPattern, 0x200000, 1, 0, 0), 1);
    std::vector<std::string> sets;
    // The text from the word area on is dropped, which leaves the mode and the address to compare.
    for (const auto& r : commands(3))
        sets.push_back(r.fields.substr(0, r.fields.find(" area")));
    EXPECT_EQ(sets, (std::vector<std::string>{"mode=64 addr=0x2000000", "mode=64 addr=0x2200000",
                                              "mode=64 addr=0x2400000"}));
    EXPECT_EQ(bulkCounts(), (std::vector<uint32_t>{202, 202, 202})) << "16 pixels by 101 / 8 lines";
    ASSERT_EQ(painted.calls, 1);
    // 101 / 8 gives 12 whole lines, already a multiple of 4; each turned column is painted as
    // three pixels, hence 36.
    EXPECT_EQ(painted.width, 36);
    EXPECT_EQ(painted.height, 16);
    // Front: the first turned pixel is pixel 0 of line 11; blue from the third plane, red from the first.
    EXPECT_EQ(painted.pixels[0], uint8_t((0x400000 + 11 * 16) % 251));
    EXPECT_EQ(painted.pixels[1], uint8_t((0x200000 + 11 * 16) % 251));
    EXPECT_EQ(painted.pixels[2], uint8_t((11 * 16) % 251));
}

TEST_F(Transfer, ColourPreviewWithItsSecondAddressRefused) {
    engineFlags().runFlag = 1;
    // The first plane's address is accepted and the second refused. The call gives up there and
    // stops the run, and the log names the plane.
    sim().inject("op=3 nth=2 : badack=5");
    EXPECT_EQ(doKovaRecOVTCPreview(slot.get(), kPattern, 0x200000, 1, 1, 0), -1);
    EXPECT_EQ(errors, std::vector<int>{8197});
    EXPECT_TRUE(logged("EM\tdoKovaRecOVTCPreview [0007, 2] Error CQS transfer second"));
    EXPECT_EQ(engineFlags().runFlag.load(), 0);
}

// The legacy mode's sides: 420 samples a line (sample 416 repaired), 20 scan lines, 10 to a plane.
class LegacyTransfer : public Transfer {
  protected:
    void SetUp() override {
        Transfer::SetUp();
        cqtest::Geometry g = geometry();
        // The base class has already made a slot of 64 byte lines; it is replaced by one of 420
        // byte lines, long enough for sample 416 and both its neighbours.
        g.columnBytes = g.columnHeight = kLine;
        g.width = 20;
        makeSlot(kBucketPoolSize, g);
        slot->maximumLines = 20;
        slot->transferLines = 20;
        slot->transferBlock = 3 * kLine;
    }
    void TearDown() override {
        // The planes hang on the slot, which the base class releases, so they are freed while it
        // still exists.
        slotFreePlanes(slot.get());
        Transfer::TearDown();
    }
    // The darkness the plane at area offset `area` holds at sample p of line l, after the repair.
    static uint8_t planeValue(uint32_t area, int l, int p) {
        auto at = [&](int q) { return dark(uint64_t(area) + uint64_t(l) * kLine + uint64_t(q)); };
        return p == 416 ? uint8_t((at(415) + at(417)) / 2) : at(p);
    }
    static constexpr int kLine = 420;
};

TEST_F(LegacyTransfer, ThreeMemoryAreasGiveThreePlanesInCodeOrder) {
    // The area named by first is delivered first and the other two follow in ascending order. A
    // code is 832, 768 or 1792 for the first, second or third bucket, plus the area's number
    // counted from 1: area 2 delivered first gives 834, then 769 and 1795.
    struct Case {
        int first;
        uint32_t codes[3];
        int areas[3];
    } cases[] = {{1, {833, 770, 1795}, {0, 1, 2}}, {2, {834, 769, 1795}, {1, 0, 2}}, {3, {835, 769, 1794}, {2, 0, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        ASSERT_EQ(doKovaRecLegacy(slot.get(), kPattern, 0x200000, c.first), 1);
        const std::vector<Posted> posted = takeBuckets();
        ASSERT_EQ(posted.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(posted[i].code, c.codes[i]);
            // 20 scan lines fill planes of 10 lines, each posted whole in one bucket.
            EXPECT_EQ(posted[i].bytes, 10u * kLine);
            EXPECT_EQ(posted[i].lines, 10u);
            bool same = true;
            for (int l = 0; l < 10; ++l)
                for (int p : {0, 1, 415, 416, 417, 419})
                    same &= posted[i].data[l * kLine + p] == planeValue(0x200000u * uint32_t(c.areas[i]), l, p);
            EXPECT_TRUE(same) << "plane " << i << ": inverted, sample 416 the mean of its neighbours";
        }
        EXPECT_EQ(slot->lastPacket, 1);
        EXPECT_EQ(slot->placedWidth, 10);
        // Freed only after the checks above have read the posted data, and before the next case
        // runs on the same slot.
        slotFreePlanes(slot.get());
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(LegacyTransfer, TripletsSplitEveryThirdLine) {
    pointAtPattern();
    // Three planes of 10 lines come interleaved in one stream here, so 30 scan lines are needed
    // instead of 20.
    slot->transferLines = 30;
    slot->maximumLines = 30;
    ASSERT_EQ(doKovaRecOVTBar(slot.get(), kPattern), 1);
    const std::vector<Posted> posted = takeBuckets();
    ASSERT_EQ(posted.size(), 3u);
    const uint32_t codes[] = {833, 770, 1795};
    for (int q = 0; q < 3; ++q) {
        EXPECT_EQ(posted[q].code, codes[q]);
        EXPECT_EQ(posted[q].lines, 10u);
        EXPECT_EQ(posted[q].bytes, 10u * kLine);
        bool split = true;
        for (int i = 0; i < 10; ++i)
            for (int p = 0; p < kLine; p += 37)
                split &= posted[q].data[i * kLine + p] == dark(uint64_t(3 * i + q) * kLine + uint64_t(p));
        EXPECT_TRUE(split) << "plane " << q << " takes scan lines " << q << ", " << q + 3 << ", ...";
    }
    EXPECT_EQ(slot->lastPacket, 1);
    EXPECT_EQ(linkState().transferRunning.load(), 0);
}

TEST_F(LegacyTransfer, SecondAreaRefusedStopsTheRunAfterTheFirstPlane) {
    engineFlags().runFlag = 1;
    // The first area has been read and posted by the time the second address is refused. Its
    // bucket stays in the queue, but the side is not marked finished.
    sim().inject("op=3 nth=2 : badack=5");
    EXPECT_EQ(doKovaRecLegacy(slot.get(), kPattern, 0x200000, 1), -1);
    EXPECT_EQ(errors, std::vector<int>{8197});
    EXPECT_TRUE(logged("EM\tdoKovaRecOVTCPreview [0007, 2] Error CQS transfer second"));
    EXPECT_EQ(engineFlags().runFlag.load(), 0);
    const std::vector<Posted> posted = takeBuckets();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].code, 833u);
    EXPECT_EQ(slot->lastPacket, 0);
}

TEST(LegacyRepair, ShortLinesAreLeftAlone) {
    // The repair needs sample 417 as the right neighbour, so a line must have at least 418
    // samples; one of 417 stays as it is.
    std::vector<uint8_t> line(417, 9);
    repairSample416(line.data(), 417, 1);
    EXPECT_EQ(line, std::vector<uint8_t>(417, 9));
    std::vector<uint8_t> two(2 * 418, 0);
    // The second line starts at 418. Its sum 255 + 254 = 509 does not fit a byte, so it must be
    // formed in a wider type before it is halved to 254.
    two[415] = 3, two[417] = 8, two[418 + 415] = 255, two[418 + 417] = 254;
    repairSample416(two.data(), 418, 2);
    EXPECT_EQ(two[416], 5) << "(3 + 8) / 2 rounds down";
    EXPECT_EQ(two[418 + 416], 254);
}

TEST_F(Transfer, GreyWindowReadAndTurned) {
    ImageWindow* w = imageWindow(0);
    w->enable = 1, w->FORMAT = 1;
    // 100 bytes hold three window lines of 30, so ten lines come as 3, 3, 3 and 1.
    RSet.TransferBlock = 100;
    pointAtPattern();
    uint32_t size = 0;
    ASSERT_EQ(readWindowImage(kPattern, 10, 30, 0, 0, &size), 1);
    EXPECT_EQ(bulkCounts(), (std::vector<uint32_t>{90, 90, 90, 30})) << "whole window lines of 30 bytes";
    // Twice the 300 pixels of the window: the picture fills the first half and white the second.
    EXPECT_EQ(size, 600u);
    ASSERT_NE(w->image, nullptr);
    // Row i, column j: pixel 29 - i of line 9 - j (mirror 0).
    EXPECT_EQ(w->image[0], uint8_t((9 * 30 + 29) % 251));
    EXPECT_EQ(w->image[10 * 29 + 9], uint8_t(0));
    EXPECT_EQ(Bytes(w->image + 300, w->image + 600), Bytes(300, 255)) << "white beyond the window";
    EXPECT_EQ(linkState().transferRunning.load(), 0);
    // The image is left to whoever asked for the window. It is freed here and the pointer cleared
    // before the next read stores a new one.
    freeCounted(w->image);
    w->image = nullptr;

    // Window lines longer than the transfer block are read one per block.
    pointAtPattern();
    ASSERT_EQ(readWindowImage(kPattern, 3, 300, 0, 0, &size), 1);
    // The log still holds the four reads of the first window, so they come before the three new
    // ones.
    EXPECT_EQ(bulkCounts(), (std::vector<uint32_t>{90, 90, 90, 30, 300, 300, 300}));
    freeCounted(w->image);
    w->image = nullptr;

    w->FORMAT = 2;
    pointAtPattern();
    ASSERT_EQ(readWindowImage(kPattern, 10, 30, 0, 0, &size), 1) << "a type that cannot be turned";
    // The call succeeds and returns an image of the usual size, but all of it is white.
    EXPECT_EQ(Bytes(w->image, w->image + 600), Bytes(600, 255));
    freeCounted(w->image);
    *w = ImageWindow{};
}

TEST_F(Transfer, FailedWindowBlock) {
    ImageWindow* w = imageWindow(0);
    w->enable = 1, w->FORMAT = 1;
    pointAtPattern();
    sim().inject("op=36 nth=1 : bulkclose@1");
    uint32_t size = 0;
    EXPECT_EQ(readWindowImage(kPattern, 10, 30, 0, 0, &size), -1);
    EXPECT_EQ(errors, std::vector<int>{8198});
    EXPECT_TRUE(logged("EM\tdokovaRecOVTREAD_IMAGE_DECODE [37748736] Error CQS transfer block 0"));
    // After a failed read the window holds no image, so a caller has nothing to free.
    EXPECT_EQ(w->image, nullptr);
    EXPECT_EQ(readWindowImage(kPattern, 0, 30, 0, 0, &size), -1) << "no lines";
    EXPECT_EQ(readWindowImage(kPattern, 10, 30, 0, 6, &size), -1) << "no such window";
    EXPECT_EQ(readWindowImage(kPattern, 1 << 20, 1 << 10, 0, 0, &size), -1) << "beyond any window";
    *w = ImageWindow{};
    acceptWhatTheSimulatorCounted();
}

TEST_F(Transfer, RefusedColourWindow) {
    ImageWindow* w = imageWindow(4);
    w->enable = 1, w->FORMAT = 1, w->HEIGHTROW = 30;
    // A refused request ends the call with 0 and no error report, unlike a failed read, which
    // returns -1 and reports 8198.
    sim().inject("op=38 : refuse");
    uint32_t size = 0;
    EXPECT_EQ(dokovaRecColorOVT(kPattern, 12, 30, 0, 4, &size), 0);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(w->image, nullptr);
    EXPECT_EQ(linkState().transferRunning.load(), 0);
    *w = ImageWindow{};
    acceptWhatTheSimulatorCounted();
}

TEST_F(Transfer, GainDownloadRefused) {
    sim().inject("op=49 : refuse");
    // The refused command gives -9 and error 8203; the next test shows the same result but error
    // 8202 when the command is accepted and the data is lost.
    EXPECT_EQ(cqDownLoadKFactor(), -9);
    EXPECT_EQ(errors, std::vector<int>{8203});
    EXPECT_TRUE(logged("E\tcqDownLoadKFactor() Error [8203]"));
    EXPECT_FALSE(gainsLoaded());
    acceptWhatTheSimulatorCounted();
}

TEST_F(Transfer, GainTablesNotReceived) {
    sim().inject("op=49 : badack=6"); // accepted, whatever the simulator's own answer
    sim().inject("op=36 nth=1 : bulkclose@1");
    // A mark that shows whether the old table survives: it is cleared before the data arrives, so
    // a failed download leaves zeros and not the earlier gains.
    KFactorTable[0][0] = 99;
    EXPECT_EQ(cqDownLoadKFactor(), -9);
    EXPECT_EQ(errors, std::vector<int>{8202});
    EXPECT_TRUE(logged("E\tcqDownLoadKFactor() Error [8192]"));
    EXPECT_FALSE(gainsLoaded());
    EXPECT_EQ(KFactorTable[0][0], 0) << "the table stays cleared";
    acceptWhatTheSimulatorCounted();
}

TEST_F(Transfer, GainDownloadWithoutTheDevice) {
    // The device leaves the bus, and the test waits until it is really gone; otherwise the
    // download could still reach it.
    sim().leaveBus(-1);
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::offBus(), 2000));
    EXPECT_EQ(cqDownLoadKFactor(), -1);
    EXPECT_TRUE(errors.empty());
    sim().returnToBus();
    // Teardown expects to find the device again, so the test waits for its return.
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::onBus(), 2000));
}

// Documents the simulator feeds: 300 x 420 pixels at 200 dpi (38.1 x 53.34 mm). Each side lies in its
// memory area from scan line 24 on (3 mm of lead-in), lines of 420 pixels, the track (brightness 15)
// before and after it.
constexpr int kDocLines = 300, kDocPixels = 420, kLeadIn = 24;
// Each side has its own area, and its first document line lies 24 x 420 = 10080 bytes into it.
constexpr uint32_t kFrontArea = 0, kBackArea = 0x600000;

uint8_t backNoise(uint32_t x, uint32_t y, int) {
    // Another last argument than the front's makes the two pictures differ, so a side read from
    // the wrong area shows. The unnamed parameter only keeps the form that pnm calls.
    return cqtest::noise(x, y, 5);
}

class DocumentTransfer : public Transfer {
  protected:
    void SetUp() override {
        Transfer::SetUp();
        RSet.TransferBlock = 50 * kDocPixels;
    }
    void TearDown() override {
        // The gains and the camera capability set by the shading test would otherwise change the
        // values of later transfers.
        deviceInfo().capabilities = 0xFFFF;
        setGainsLoaded(false);
        Transfer::TearDown();
    }
    // Feeds one document whose front has the given channels; back when its images are in memory.
    void feed(int frontChannels, bool sixteenLevels = false) {
        // Both sides are made of noise that depends on x and y, so a mirrored or shifted picture
        // does not match by chance.
        dir().write("front.pnm", cqtest::pnm(kDocLines, kDocPixels, frontChannels, cqtest::noise));
        dir().write("back.pnm", cqtest::pnm(kDocLines, kDocPixels, 1, backNoise));
        std::string error;
        ASSERT_TRUE(
            sim().loadStackText("[Timing]\nCodeLineMs=0\nDecoMs=0\nEndorseMs=0\nImageMs=0\nPocketMs=0\n"
                                "[Doc1]\nWidthMM=38.1\nHeightMM=53.34\nLeadInMM=3\nFront=file:" +
                                    dir().file("front.pnm") + "\nBack=file:" + dir().file("back.pnm") + "\n",
                                &error))
            << error;
        cqtest::TestPacket p;
        p.readMode = 0;
        p.frontHeight = p.backHeight = kDocPixels;
        p.grey = sixteenLevels ? 1 : 0;
        // This connection is local and ends when feed returns, before the transfer functions talk
        // to the device.
        cqtest::UsbHost host(interfacePath());
        ASSERT_TRUE(host.isOpen());
        // Sends one command and reads its two byte answer, which for an accepted command is the
        // operation followed by 6.
        auto ack = [&](uint8_t op, const cqtest::Bytes& payload) {
            host.command(op, 0, payload);
            return host.read(2);
        };
        ASSERT_EQ(ack(10, p.bytes()), (cqtest::Bytes{10, 6}));
        ASSERT_EQ(ack(1, {}), (cqtest::Bytes{1, 6}));
        // Polls the status until bit 0x10 of its second byte is set. With 10 ms between the tries
        // this goes on for at least 20 seconds.
        for (int tries = 0; tries < 2000; ++tries) {
            host.command(2, 0);
            cqtest::Bytes s = host.read(4);
            if (s.size() == 4 && (s[1] & 0x10)) return;
            plat::sleepMs(10);
        }
        // FAIL leaves only this helper, as ASSERT does, so the calling test runs on and its
        // transfer may report further failures.
        FAIL() << "the document's images never came";
    }
    // A side of 420-pixel lines read for the given lines; front sides are placed from the right.
    void side(bool front, int lines, int maximumLines = -1) {
        cqtest::Geometry g;
        g.rotation = front ? 270 : 90, g.mode = 1, g.flip = front ? 1 : 0;
        // A maximum of -1 lets makeSide work out the line count from the width; a cut side gives
        // the number of lines it reads.
        g.columnBytes = g.columnHeight = kDocPixels, g.width = lines, g.linesAfterCut = maximumLines;
        makeSlot(kBucketPoolSize, g);
        ASSERT_NE(slot->placement, nullptr);
        slot->planeIndex = front ? 0 : 1;
        // With plane index and resolution, the code selects the shading rows: gain row 0 with
        // black row 6 for the front, 3 with 7 for the back.
        slot->mainDescriptor.SideCode = front ? 1 : 8; // the red light of each side
        slot->mainDescriptor.ResolutionX = 200;
    }
    // Places what the transfer posted, as the processing thread does.
    std::vector<Posted> place() {
        std::vector<Posted> posted = takeBuckets();
        for (const Posted& p : posted)
            slot->placement(slot.get(), p.data, p.bytes);
        // The picture must be complete once all posted buckets are placed; a missing line would
        // leave it open.
        EXPECT_EQ(slot->complete, 1);
        return posted;
    }
    // The largest difference between the placed picture (bottom-up rows) and the side's picture from
    // column `from` of the picture on, where it is compared through `expected` (x, y top-down).
    int worstDifference(int width, int from, const std::function<int(uint32_t, uint32_t)>& expected) {
        int worst = 0;
        for (int j = 0; j < kDocPixels; ++j)
            for (int c = 0; c < width; ++c) {
                // Row 0 of the buffer is the bottom of the picture, so row j is compared with y =
                // 419 - j.
                const int got = slot->placementBuffer[size_t(j) * width + c];
                worst = std::max(worst,
                                 std::abs(got - expected(uint32_t(from + c), uint32_t(kDocPixels - 1 - j))));
            }
        return worst;
    }
};

// A streamed side placed by its routine is the simulator's picture, both sides.
TEST_F(DocumentTransfer, StreamedSidesArePlacedAsTheirPictures) {
    feed(1);
    // The document is fed once and both its sides stay in memory, so the two cases read from
    // different areas.
    for (bool front : {true, false}) {
        SCOPED_TRACE(front ? "front" : "back");
        side(front, kDocLines);
        const uint32_t area = front ? kFrontArea : kBackArea;
        // The second argument presents the document, so only the front, which is read first,
        // passes 1. The address skips the lead-in and starts at the document's first line.
        ASSERT_EQ(kovaSetAddrE(area + kLeadIn * kDocPixels, front ? 1 : 0), 1);
        ASSERT_EQ(doKovaRecOVT(slot.get(), area + kLeadIn * kDocPixels), 1);
        EXPECT_EQ(place().size(), 6u) << "300 lines in blocks of 50";
        EXPECT_EQ(worstDifference(kDocLines, 0,
                                  [&](uint32_t x, uint32_t y) {
                                      return front ? cqtest::noise(x, y, 0) : backNoise(x, y, 0);
                                  }),
                  0);
    }
}

// A cut side read with the track around it keeps the document's lines, found at its edges.
TEST_F(DocumentTransfer, CutSideKeepsTheDocumentBetweenItsEdges) {
    feed(1);
    for (bool front : {true, false}) {
        SCOPED_TRACE(front ? "front" : "back");
        // 24 lines of track, 300 of the document and 40 more of track: 364 lines, so both edges
        // lie inside what is read.
        const int lines = kLeadIn + kDocLines + 40;
        side(front, lines, lines);
        if (front) {
            ASSERT_EQ(kovaSetAddrE(kFrontArea, 1), 1) << "presents the document";
        }
        ASSERT_EQ(doKovaRecCut(slot.get(), front ? kFrontArea : kBackArea), 1);
        const std::vector<Posted> posted = place();
        ASSERT_EQ(posted.size(), 1u);
        // The bucket points at the first kept line within the transfer buffer, so its distance
        // from the start in lines of 420 bytes is where the cut found the edge.
        const int start = int((posted[0].data - slot->transferBuffer) / kDocPixels),
                  kept = int(posted[0].bytes / kDocPixels);
        // One line of tolerance is allowed at either end, and the kept count is a multiple of 4;
        // 300 already is one.
        EXPECT_NEAR(start, kLeadIn, 1) << "the leading edge";
        EXPECT_NEAR(start + kept, kLeadIn + kDocLines, 1) << "the trailing edge";
        EXPECT_EQ(kept % 4, 0);
        ASSERT_EQ(slot->placedWidth, kept);
        // Kept lines of the track show the track, the others the picture (front lines from its right).
        const int first = start - kLeadIn;
        EXPECT_EQ(worstDifference(kept, 0,
                                  [&](uint32_t c, uint32_t y) {
                                      const int line = first + (front ? kept - 1 - int(c) : int(c));
                                      // Where the cut kept a line beyond the document, the track's
                                      // brightness is expected instead of the picture.
                                      if (line < 0 || line >= kDocLines) return 15;
                                      const uint32_t x = uint32_t(front ? kDocLines - 1 - line : line);
                                      return int(front ? cqtest::noise(x, y, 0) : backNoise(x, y, 0));
                                  }),
                  0);
    }
}

// The OCR camera delivers raw values; with the downloaded gains the placed side is within a level of
// the picture.
TEST_F(DocumentTransfer, ShadedSidesWithinOneLevel) {
    cqsim::SimConfig c;
    c.configText = "[Device]\nPreset=ocrcam\n[Calibration]\nWhite=200\nBlack=20\n";
    // The device configuration takes effect with a restart, so it comes before the gains are
    // downloaded and the document is fed.
    restart(c);
    deviceInfo().capabilities = 0xFFFF | kCapabilityOcrCamera;
    // White 200 and black 20 give a gain of 261120 / 180 = 1450, truncated. Together with the
    // division by 1024 this can cost a level, hence the tolerance below.
    ASSERT_EQ(cqDownLoadKFactor(), 1);
    ASSERT_TRUE(gainsLoaded());
    feed(1);
    for (bool front : {true, false}) {
        SCOPED_TRACE(front ? "front" : "back");
        side(front, kDocLines);
        const uint32_t at = (front ? kFrontArea : kBackArea) + kLeadIn * kDocPixels;
        ASSERT_EQ(kovaSetAddrE(at, front ? 1 : 0), 1);
        ASSERT_EQ(doKovaRecOVT(slot.get(), at), 1);
        place();
        EXPECT_LE(worstDifference(kDocLines, 0,
                                  [&](uint32_t x, uint32_t y) {
                                      return front ? cqtest::noise(x, y, 0) : backNoise(x, y, 0);
                                  }),
                  1);
    }
}

// In the sixteen-level mode the device sends two pixels a byte: the placed side is the picture at
// nibble precision.
TEST_F(DocumentTransfer, SixteenLevelSideAtNibblePrecision) {
    feed(1, true);
    // The host side must be told as well: the packet made the device pack its pixels, and this
    // flag makes the transfer unpack them.
    deviceInfo().grayScale16 = 1;
    side(true, kDocLines);
    const uint32_t at = kFrontArea + kLeadIn * kDocPixels;
    ASSERT_EQ(kovaSetAddrE(at, 1), 1);
    ASSERT_EQ(doKovaRecOVT(slot.get(), at), 1);
    // 63000 packed bytes in blocks of 21000; each holds 100 scan lines of 210 bytes, so there are
    // three buckets and not six.
    EXPECT_EQ(bulkCounts(), (std::vector<uint32_t>{21000, 21000, 21000})) << "half the bytes";
    EXPECT_EQ(place().size(), 3u);
    EXPECT_EQ(
        worstDifference(kDocLines, 0, [](uint32_t x, uint32_t y) { return cqtest::noise(x, y, 0) & 0xF0; }),
        0);
}

// A colour window: three planes requested 0x200000 apart, red first, interleaved as blue, green, red
// triplets with the last scan line first, and rows from the window's top pixel down.
TEST_F(DocumentTransfer, ColourWindowInterleaved) {
    feed(3);
    ImageWindow* w = imageWindow(4);
    w->enable = 1, w->FORMAT = 1, w->BOTTOMROW = 10, w->HEIGHTROW = 30, w->STARTCOLUMN = 0;
    // 20 scan lines of 30 pixels for each colour. The call takes n = 60, the three planes' lines
    // together, which is also the length of an image row in bytes.
    constexpr int L = 20, m = 30, n = 3 * L;
    uint32_t size = 0;
    ASSERT_EQ(dokovaRecColorOVT(kFrontArea, n, m, 0, 4, &size), 1);
    std::vector<std::string> requests;
    for (const auto& r : commands(38))
        requests.push_back(r.fields.substr(0, r.fields.find(' ')));
    ASSERT_EQ(requests.size(), 3u);
    // 6 x 20 x 30 = 3600 bytes, twice the 1800 that the interleaved pixels take.
    EXPECT_EQ(size, 6u * L * m);
    ASSERT_NE(w->image, nullptr);
    bool interleaved = true;
    for (int j = 0; j < m; ++j)
        for (int k = 0; k < L; ++k)
            for (int c = 0; c < 3; ++c) {
                // Window line k is document line k from the leading edge; its pixel j, row 10 + j up.
                const uint8_t want = cqtest::noise(kDocLines - 1 - k, kDocPixels - 1 - (10 + j), 2 - c);
                interleaved &= w->image[size_t(m - j) * n + 3 * (L - 1 - k) + c] == want;
            }
    EXPECT_TRUE(interleaved);
    EXPECT_EQ(linkState().transferRunning.load(), 0);
    freeCounted(w->image);
    *w = ImageWindow{};
}

TEST_F(DocumentTransfer, ColourWindowWithAFailedPlane) {
    feed(3);
    ImageWindow* w = imageWindow(4);
    w->enable = 1, w->FORMAT = 1, w->BOTTOMROW = 10, w->HEIGHTROW = 30;
    // The second bulk read is the green plane's. Red has been read by then, but the call fails as
    // a whole and leaves no image.
    sim().inject("op=36 nth=2 : bulkclose@1");
    uint32_t size = 0;
    EXPECT_EQ(dokovaRecColorOVT(kFrontArea, 60, 30, 0, 4, &size), -1);
    EXPECT_EQ(errors, std::vector<int>{8198});
    EXPECT_TRUE(logged("EM\tdokovaRecColorOVTREAD_IMAGE_DECODE green [2097152] Error CQS transfer block 0"));
    EXPECT_EQ(w->image, nullptr);
    EXPECT_EQ(commands(38).size(), 2u) << "no blue plane asked for";
    *w = ImageWindow{};
    acceptWhatTheSimulatorCounted();
}

} // namespace
