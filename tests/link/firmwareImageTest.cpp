// The image exports against the simulated loader: for each kind of image the sectors erased and the
// blocks written in order, the flash afterwards, and the progress reported; each failing step with its
// code and no sector erased beyond those before it; and files, offsets and sizes refused before anything
// reaches the device.
#include "firmwareFixture.h"
#include "usbDriverAccess.h"

#include "cqfirmware.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <gtest/gtest.h>

namespace {

using cqtest::FirmwareFixture;
using Export = std::function<int(const char* path, int offset)>;

constexpr uint32_t K = 1024;

// A region of the body written to the flash, with the progress limits set before it.
struct Region {
    // bodyOffset counts from the start of the body, not of the file: the filler in front of the
    // body is never part of it. low and high may lie outside the region, so that several regions
    // share one percentage scale.
    uint32_t address, bodyOffset, length;
    int64_t low, high;
};
struct Step {
    bool erase;
    uint32_t address, size; // erase: the sector
    Region region;          // write
};
// The region stays all zero, so an erase has a region length of 0 and adds no blocks.
Step E(uint32_t address, uint32_t size = 64 * K) {
    return {true, address, size, {}};
}
Step W(uint32_t address, uint32_t bodyOffset, uint32_t length, int64_t low, int64_t high) {
    return {false, 0, 0, {address, bodyOffset, length, low, high}};
}

struct ImageCase {
    const char* name;
    Export run;
    uint32_t body;   // bytes of the image body
    uint32_t offset; // where it starts in the file
    // When set, the test also expects a single open for the whole download, and checks the re-open
    // flag and delay afterwards.
    bool holdsLink;
    std::vector<Step> steps;
};

// The same 64 KB of the body go into both sectors. Both limit pairs span 131072, so the first
// region ends at 65536 / 131072 = 50 percent and the second, with its low of -65536, goes on from
// there.
const std::vector<Step> kFpga = {E(0xE0000), W(0xE0000, 0, 64 * K, 0, 0x20000), E(0xF0000),
                                 W(0xF0000, 0, 64 * K, -65536, 0x10000)};
// Both sectors are erased before the first write, the upper one first, and the second sector takes
// the second 64 KB of the body rather than a repeat of the first.
const std::vector<Step> kFpgaCopy = {E(0xF0000), E(0xE0000), W(0xE0000, 0, 64 * K, 0, 0x20000),
                                     W(0xF0000, 64 * K, 64 * K, -65536, 0x10000)};
// The body's last block, from 0x1FC00, goes to the end of the sector erased first, so the region
// before it is one block short: 64512 bytes. Each limit pair spans 132096, one block more than the
// body. The percentage therefore stands at 98 after the second region, 130048 / 132096, and the
// last block takes it to 100.
const std::vector<Step> kMain = {E(0xC0000),
                                 E(0x90000),
                                 W(0x90000, 0, 64 * K, 0, 0x20400),
                                 E(0xA0000),
                                 W(0xA0000, 0x10000, 64512, -65536, 0x10400),
                                 W(0xCFC00, 0x1FC00, K, -131072, 1024)};
// The 24 KB body is written whole to 0xE0000 and then again, split 16 KB and 8 KB, from 0x80000.
// The limits therefore span 49152, twice the body. The 8 KB sector is erased before the 16 KB one
// but written after it.
const std::vector<Step> kBoot = {
    E(0xE0000),         W(0xE0000, 0, 24 * K, 0, 49152),      E(0x84000, 8 * K),
    E(0x80000, 16 * K), W(0x80000, 0, 16 * K, -24576, 24576), W(0x84000, 16 * K, 8 * K, -40960, 8192)};
// Without the write to 0xE0000 the limits span the body once: 24576 bytes, with the second region
// starting at 16384 / 24576.
const std::vector<Step> kBootCopy = {E(0x84000, 8 * K), E(0x80000, 16 * K), W(0x80000, 0, 16 * K, 0, 24576),
                                     W(0x84000, 16 * K, 8 * K, -16384, 8192)};

// The later main programs for a body of t bytes: the first sector erased (7, or 8 for the third form)
// takes the last block; sector 6 (and 7 for the third form) what follows the first 128 KB.
std::vector<Step> mainSteps(uint32_t t, bool third) {
    // Where the last block starts in the body. The regions before it cover the body up to this
    // offset, and every limit pair below spans exactly t: for the second region, p - 64512 + 65536
    // = p + 1024 = t.
    const int64_t p = int64_t(t) - K;
    std::vector<Step> s = {E(third ? 0xD0000 : 0xC0000), E(0x90000), W(0x90000, 0, 64 * K, 0, t), E(0xA0000),
                           W(0xA0000, 0x10000, 64 * K, -65536, p - 64512)};
    // With t = 0x20400, p is exactly 0x20000: the first two regions and the last block hold
    // everything, and sector 6 is neither erased nor written.
    if (p > 0x20000) {
        s.push_back(E(0xB0000));
        // Only the third form stops at the sector's end. In the other form the region may run on
        // into the sector at 0xC0000, which was erased at the start: with t = 0x40000 it is
        // 0x1FC00 bytes long and ends at 0xCFC00, just where the last block begins.
        uint32_t length = uint32_t(third ? std::min<int64_t>(p - 0x20000, 64 * K) : p - 0x20000);
        s.push_back(W(0xB0000, 0x20000, length, -131072, p - 0x1FC00));
    }
    // With t = 0x40400, p is 0x40000 and a full 64 KB remain for this sector; with t = 0x30400, p
    // is 0x30000 and the sector is left alone.
    if (third && p > 0x30000) {
        s.push_back(E(0xC0000));
        s.push_back(
            W(0xC0000, 0x30000, uint32_t(std::min<int64_t>(p - 0x30000, 64 * K)), -196608, p - 0x2FC00));
    }
    // The low limit is -p, so this one block ends at (1024 + p) / t, which is 100 percent whatever
    // the size.
    s.push_back(W(third ? 0xDFC00 : 0xCFC00, uint32_t(p), K, -p, 1024));
    return s;
}

// Gives the exports without an offset the same shape as the others. The offset is dropped, so
// their cases must keep it at 0 or the file's filler would be taken for the image.
Export plain(int (*fn)(const char*)) {
    return [fn](const char* path, int) { return fn(path); };
}

// The offset serves twice: as the number of filler bytes put into the file and as the argument of
// the export. The odd values, such as 100 and 7, make a download that ignored it write filler to
// the flash.
const ImageCase kImages[] = {
    {"progFPGA", plain(progFPGA), 64 * K, 0, false, kFpga},
    {"progFPGA2", progFPGA2, 64 * K, 100, true, kFpga},
    {"progFPGAC2", progFPGAC2, 128 * K, 92, false, kFpgaCopy},
    {"progMAIN", plain(progMAIN), 128 * K, 0, false, kMain},
    {"progMAIN2_noSector6", progMAIN2, 0x20400, 50, true, mainSteps(0x20400, false)},
    {"progMAIN2_sector6", progMAIN2, 0x30400, 0, true, mainSteps(0x30400, false)},
    // Sector 6 gets a region that ends inside a block: the rest of that block stays erased.
    {"progMAIN2_partBlock", progMAIN2, 0x2A123, 0, true, mainSteps(0x2A123, false)},
    {"progMAIN2_intoSector7", progMAIN2, 0x40000, 0, true, mainSteps(0x40000, false)},
    {"progMAIN3_sector7", progMAIN3, 0x40400, 0, true, mainSteps(0x40400, true)},
    {"progMAIN3_noSector7", progMAIN3, 0x30400, 0, true, mainSteps(0x30400, true)},
    {"progBOOT", plain(progBOOT), 24 * K, 0, false, kBoot},
    {"progBOOT2", progBOOT2, 24 * K, 10, true, kBoot},
    {"progBOOTC2", progBOOTC2, 24 * K, 7, false, kBootCopy},
};

void PrintTo(const ImageCase& c, std::ostream* os) {
    *os << c.name;
}

// The failure table names its image by text. A name that is not in the table throws and so fails
// the test, instead of running some other image.
const ImageCase& image(const std::string& name) {
    for (const auto& c : kImages)
        if (c.name == name) return c;
    throw std::invalid_argument(name);
}

// The flash operations the steps make, a run of writes to consecutive blocks as one.
std::vector<std::string> expectedOps(const std::vector<Step>& steps) {
    std::vector<std::string> ops;
    uint32_t runStart = 0, runEnd = 0;
    bool inRun = false;
    for (const Step& s : steps) {
        // The device is written in whole blocks, so a region is rounded up: the 40227 bytes that
        // 0x2A123 leaves for sector 6 count as 40960.
        uint32_t length = (s.region.length + K - 1) / K * K;
        if (s.erase) {
            // An erase ends the run, so its place between two writes still shows in the result.
            if (inRun) ops.push_back(cqtest::writeOp(runStart, runEnd - runStart));
            inRun = false;
            ops.push_back(cqtest::eraseOp(s.address, s.size));
        } else if (inRun && s.region.address == runEnd) {
            runEnd += length;
        } else {
            if (inRun) ops.push_back(cqtest::writeOp(runStart, runEnd - runStart));
            inRun = true;
            runStart = s.region.address;
            runEnd = runStart + length;
        }
    }
    // No erase follows the last region, so its run is still open here.
    if (inRun) ops.push_back(cqtest::writeOp(runStart, runEnd - runStart));
    return ops;
}

// The flash after the steps: erased sectors 0xFF, each region's bytes, the rest of a region's last
// block still erased.
std::vector<uint8_t> expectedFlash(std::vector<uint8_t> flash, const std::vector<Step>& steps,
                                   const std::vector<uint8_t>& body) {
    // The address of the first byte in the simulator's flash image; 0xE0000 is therefore index
    // 0x60000.
    const uint32_t base = 0x80000;
    for (const Step& s : steps) {
        if (s.erase) {
            // The steps are applied in order, so the fill comes before the sector's data. Sectors
            // that no step names keep the bytes they had before the download.
            std::fill(flash.begin() + (s.address - base), flash.begin() + (s.address - base + s.size), 0xFF);
            continue;
        }
        const Region& r = s.region;
        // Copies the exact length, not the rounded one, which leaves the end of a part-filled
        // block at the 0xFF of the erase.
        std::copy(body.begin() + r.bodyOffset, body.begin() + r.bodyOffset + r.length,
                  flash.begin() + (r.address - base));
    }
    return flash;
}

// After each block: truncate((bytes of the region so far - low) / (high - low) × 100 + 0.5), with 0
// first; the limits run the percentage once from 0 to 100 over the image.
std::vector<int> expectedProgress(const std::vector<Step>& steps) {
    std::vector<int> p{0};
    for (const Step& s : steps)
        for (uint32_t done = K; !s.erase && done < s.region.length + K; done += K)
            p.push_back(
                int(double(done - s.region.low) / double(s.region.high - s.region.low) * 100.0 + 0.5));
    return p;
}

class FirmwareImage : public FirmwareFixture, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(FirmwareImage, ErasesWritesAndReportsProgress) {
    const ImageCase& c = GetParam();
    startInLoader();
    std::string path = imageFile(c.body, c.offset);
    // Taken once the device is in its loader and before the download, as the base for the bytes
    // that must stay untouched.
    const std::vector<uint8_t> before = sim().flash();
    const uint64_t opens = sim().counters().endpoints[0].opens;
    // Stops here on failure, since the comparisons below mean something only for a finished
    // download.
    ASSERT_EQ(c.run(path.c_str(), int(c.offset)), 1) << traceLog();
    EXPECT_EQ(flashOps(), expectedOps(c.steps));
    std::vector<uint8_t> after = sim().flash();
    // Compared as a plain truth value, so that a mismatch prints a short label and not two lists
    // of bytes.
    EXPECT_TRUE(after == expectedFlash(before, c.steps, cqtest::imageBody(c.body))) << "flash contents";
    std::vector<int> reported = progress();
    EXPECT_EQ(reported, expectedProgress(c.steps));
    // The reports of a later region must not fall behind those of an earlier one, although each
    // region counts its blocks from zero again.
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_EQ(reported.back(), 100);
    // After a success the delay is back at 10; the failure test below expects 1000 with the same
    // flag value.
    if (c.holdsLink) {
        EXPECT_EQ(sim().counters().endpoints[0].opens - opens, 1u) << "the handles stay open throughout";
        EXPECT_EQ(usbReopenDelay(), 10);
        EXPECT_EQ(reopenFlag.load(), 1);
    }
    auto counters = sim().counters();
    // The three counts are added, so a single non-zero one is enough to fail.
    EXPECT_EQ(counters.flashUnerased + counters.flashOverwritten + counters.flashCrossing, 0u);
}

INSTANTIATE_TEST_SUITE_P(Images, FirmwareImage, ::testing::ValuesIn(kImages),
                         [](const auto& info) { return std::string(info.param.name); });

// A failing step: its fault, its code, and how many of the image's erases happened before it.
struct FailureCase {
    const char* name;
    const char* image;
    const char* fault;
    int code;
    // A refused erase is not counted, as it never reaches the flash; an erase after which the
    // device does not become ready is. So a refusal at nth=2 leaves one erase, and not-ready at
    // nth=2 leaves two.
    size_t erases;
};

// The faults with par=48 hit erases and those with par=64 hit blocks, nth being the place in that
// sequence. One block is 1024 bytes, so nth=65 is the first block after a 64 KB region. For
// progMAIN the last block is number 64 + 63 + 1 = 128, and for progBOOT the three regions start at
// blocks 1, 25 and 41. Some steps share a code: both the second region and the last block of
// progMAIN give -11, so the erase count is checked as well.
const FailureCase kFailures[] = {
    {"fpgaErase9", "progFPGA", "op=32 par=48 : refuse", -6, 0},
    {"fpgaReady9", "progFPGA", "op=32 par=48 : notready=60000", -7, 1},
    {"fpgaWrite9", "progFPGA", "op=32 par=64 nth=5 : refuse", -8, 1},
    {"fpgaErase10", "progFPGA", "op=32 par=48 nth=2 : refuse", -9, 1},
    {"fpgaReady10", "progFPGA", "op=32 par=48 nth=2 : notready=60000", -10, 2},
    {"fpgaWrite10", "progFPGA", "op=32 par=64 nth=65 : refuse", -11, 2},
    {"fpga2Erase9", "progFPGA2", "op=32 par=48 : refuse", -6, 0},
    {"fpgaCopyErase10", "progFPGAC2", "op=32 par=48 : refuse", -9, 0},
    {"fpgaCopyReady10", "progFPGAC2", "op=32 par=48 : notready=60000", -10, 1},
    {"fpgaCopyErase9", "progFPGAC2", "op=32 par=48 nth=2 : refuse", -6, 1},
    {"fpgaCopyReady9", "progFPGAC2", "op=32 par=48 nth=2 : notready=60000", -7, 2},
    {"fpgaCopyWrite9", "progFPGAC2", "op=32 par=64 : refuse", -8, 2},
    {"fpgaCopyWrite10", "progFPGAC2", "op=32 par=64 nth=65 : refuse", -11, 2},
    {"mainErase7", "progMAIN", "op=32 par=48 : refuse", -16, 0},
    {"mainReady7", "progMAIN", "op=32 par=48 : notready=60000", -17, 1},
    {"mainErase4", "progMAIN", "op=32 par=48 nth=2 : refuse", -6, 1},
    {"mainReady4", "progMAIN", "op=32 par=48 nth=2 : notready=60000", -7, 2},
    {"mainWrite4", "progMAIN", "op=32 par=64 : refuse", -8, 2},
    {"mainBlockBusy4", "progMAIN", "op=32 par=64 nth=3 : notready=30000", -8, 2},
    {"mainErase5", "progMAIN", "op=32 par=48 nth=3 : refuse", -9, 2},
    {"mainReady5", "progMAIN", "op=32 par=48 nth=3 : notready=60000", -10, 3},
    {"mainWrite5", "progMAIN", "op=32 par=64 nth=65 : refuse", -11, 3},
    {"mainTail", "progMAIN", "op=32 par=64 nth=128 : refuse", -11, 3},
    {"main2Erase6", "progMAIN2_sector6", "op=32 par=48 nth=4 : refuse", -10, 3},
    {"main2Ready6", "progMAIN2_sector6", "op=32 par=48 nth=4 : notready=60000", -11, 4},
    {"main2Write6", "progMAIN2_sector6", "op=32 par=64 nth=129 : refuse", -12, 4},
    {"main2Tail", "progMAIN2_sector6", "op=32 par=64 nth=193 : refuse", -13, 4},
    {"main3Erase8", "progMAIN3_sector7", "op=32 par=48 : refuse", -16, 0},
    {"main3Ready8", "progMAIN3_sector7", "op=32 par=48 : notready=60000", -17, 1},
    {"main3Erase7", "progMAIN3_sector7", "op=32 par=48 nth=5 : refuse", -10, 4},
    {"main3Ready7", "progMAIN3_sector7", "op=32 par=48 nth=5 : notready=60000", -11, 5},
    {"main3Write7", "progMAIN3_sector7", "op=32 par=64 nth=193 : refuse", -12, 5},
    {"main3Tail", "progMAIN3_sector7", "op=32 par=64 nth=257 : refuse", -13, 5},
    {"bootErase9", "progBOOT", "op=32 par=48 : refuse", -6, 0},
    {"bootReady9", "progBOOT", "op=32 par=48 : notready=60000", -7, 1},
    {"bootWrite9", "progBOOT", "op=32 par=64 : refuse", -11, 1},
    {"bootErase1", "progBOOT", "op=32 par=48 nth=2 : refuse", -9, 1},
    {"bootReady1", "progBOOT", "op=32 par=48 nth=2 : notready=60000", -10, 2},
    {"bootErase0", "progBOOT", "op=32 par=48 nth=3 : refuse", -16, 2},
    {"bootReady0", "progBOOT", "op=32 par=48 nth=3 : notready=60000", -17, 3},
    {"bootWrite0", "progBOOT", "op=32 par=64 nth=25 : refuse", -11, 3},
    {"bootWrite1", "progBOOT", "op=32 par=64 nth=41 : refuse", -8, 3},
    {"bootCopyErase1", "progBOOTC2", "op=32 par=48 : refuse", -9, 0},
    {"bootCopyErase0", "progBOOTC2", "op=32 par=48 nth=2 : refuse", -16, 1},
    {"bootCopyWrite1", "progBOOTC2", "op=32 par=64 nth=17 : refuse", -8, 2},
};

void PrintTo(const FailureCase& f, std::ostream* os) {
    *os << f.name;
}

class FirmwareFailure : public FirmwareFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FirmwareFailure, GivesTheStepsCodeAndErasesNoFurther) {
    const FailureCase& f = GetParam();
    const ImageCase& c = image(f.image);
    startInLoader();
    std::string path = imageFile(c.body, c.offset);
    // The fault must be accepted, or the download would run without it and the wrong code would be
    // blamed on the step.
    ASSERT_GT(sim().inject(f.fault), 0);
    EXPECT_EQ(c.run(path.c_str(), int(c.offset)), f.code);
    std::vector<std::string> erases, planned;
    // Writes are left out: a failure in the middle of a region leaves a run shorter than the
    // planned one.
    for (const std::string& op : flashOps())
        if (op[0] == 'E') erases.push_back(op);
    // Takes the first erases of the full plan. For a failure in the last block of progMAIN these
    // are 0xC0000, 0x90000 and 0xA0000.
    for (const std::string& op : expectedOps(c.steps))
        if (op[0] == 'E' && planned.size() < f.erases) planned.push_back(op);
    EXPECT_EQ(erases, planned);
    if (c.holdsLink) {
        EXPECT_EQ(reopenFlag.load(), 1);
        EXPECT_EQ(usbReopenDelay(), 1000) << "a repeated download keeps the long re-open delay";
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, FirmwareFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

class FirmwareRefusal : public FirmwareFixture {
  protected:
    // The result, with nothing sent to the device.
    int refused(const std::function<int()>& call) {
        // Opens are compared with the count before the call, because reaching the loader may
        // already have opened the link. Command 32 is compared with zero outright, so nothing in
        // the test may have sent it earlier.
        const uint64_t opens = sim().counters().endpoints[0].opens;
        int r = call();
        EXPECT_EQ(sim().counters().commands[32], 0u);
        EXPECT_EQ(sim().counters().endpoints[0].opens, opens) << "the link was not touched";
        // A download that got as far as the link and failed there would leave 1000.
        EXPECT_EQ(usbReopenDelay(), 10);
        return r;
    }
};

TEST_F(FirmwareRefusal, FilesOffsetsAndSizesAreCheckedFirst) {
    startInLoader();
    // One file serves all the offset cases: 64 bytes of filler and a body of 0x20400, which is
    // 0x400 more than the smallest body accepted.
    const std::string main2 = imageFile(0x20400, 64);
    const std::string missing = dir().file("missing.bin");
    struct Case {
        const char* what;
        std::function<int()> call;
        int code;
    };
    // An offset of 64 + 0x405 leaves 0x1FFFB bytes, five short of 128 KB. The extreme offsets must
    // be refused without the size calculation wrapping round to something acceptable. The codes
    // tell a null name (-1) from an empty one (-2) and from a file that cannot serve (-3).
    const Case cases[] = {
        {"no file name", [] { return progMAIN2(nullptr, 0); }, -1},
        {"no file name, plain form", [] { return progFPGA(nullptr); }, -1},
        {"empty file name", [] { return progBOOTC2("", 0); }, -2},
        {"missing file", [&] { return progMAIN(missing.c_str()); }, -3},
        {"a folder", [&] { return progFPGA(dir().path().c_str()); }, -3},
        {"FPGA image a byte short", [this] { return progFPGA(imageFile(64 * K - 1).c_str()); }, -3},
        {"boot body a byte short", [this] { return progBOOTC2(imageFile(24 * K - 1, 9).c_str(), 9); }, -3},
        {"main body short by its offset", [&] { return progMAIN2(main2.c_str(), 64 + 0x405); }, -3},
        {"negative offset", [&] { return progMAIN2(main2.c_str(), -1); }, -3},
        {"offset past the end", [&] { return progMAIN2(main2.c_str(), 64 + 0x20400 + 1); }, -3},
        {"offset near the top", [&] { return progMAIN2(main2.c_str(), INT_MAX); }, -3},
        {"lowest offset", [&] { return progMAIN2(main2.c_str(), INT_MIN); }, -3},
        // Its sector-6 region would run over the last block and into sectors it never erased.
        {"main body beyond its sectors", [this] { return progMAIN2(imageFile(0x40401).c_str(), 0); }, -3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refused(c.call), c.code) << c.what;
    // Of the cases above, six call progMAIN2 with a file and end in -3; the null name ends in -1
    // and is not among them.
    EXPECT_EQ(traceCount("E\tprogMAIN2() Error [-3]"), 6) << traceLog();
}

// Here the file is good and the open itself fails, so the delay has already been raised to 1000,
// unlike in the refusals above.
TEST_F(FirmwareRefusal, HeldLinkThatDoesNotOpen) {
    sim().leaveBus(-1);
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::offBus(), 20000));
    EXPECT_EQ(progFPGA2(imageFile(64 * K).c_str(), 0), -1);
    EXPECT_EQ(usbReopenDelay(), 1000);
    EXPECT_TRUE(sim().flashRecord().empty());
}

} // namespace
