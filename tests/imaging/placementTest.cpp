/*
 * These tests check how scan lines, arriving in blocks, are turned into an upright picture in a
 * side's placement buffer. A Geometry goes through makeSide, which computes the offsets and picks
 * the routine; the blocks then go through the record's placement pointer until complete is set.
 * The record carries the progress from one call to the next, so blocks must arrive in order.
 * Results are compared with a slow pixel-by-pixel reference or with values worked out by hand. The
 * permitted vector width and RSet.TransferBlock are shared by all sides, so tests that change them
 * set them back.
 */
#include "allocator.h"
#include "columnPlacement.h"
#include "imagingLog.h"
#include "settingsFile.h"
#include "sideFixtures.h"
#include "sideGeometry.h"

#include "vectorUnits.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using cqtest::Geometry;
using cqtest::kSentinel;
using cqtest::makeSide;
using cqtest::pictureOf;

// The edge of the picture whose column receives the first scan line after the skip; later lines
// move away from it.
enum class From { Right, Left };
enum class Rows { Up, Down }; // from row F upward, or from row K - 1 + F downward
// Inverted stores 255 - d and Copied stores d. Half stores the inverted mean of a 2 x 2 square, so
// it uses up two lines and two bytes for each pixel.
enum class Value { Inverted, Copied, Half };

// The routine table with the picture each routine makes.
struct Variant {
    // These four values select the routine; the fields after it describe the picture expected from
    // it.
    int rotation, mode, flip, reduction;
    PlacementRoutine routine;
    From from;
    Rows rows;
    Value value;
};
// Some routines stand in two rows with opposite directions, such as placeRot270Plain with flip 0
// and 1. The direction must therefore come from the side record, as the routine alone does not
// settle it.
const Variant kVariants[] = {
    {270, 0, 0, 0, placeRot270Plain, From::Right, Rows::Down, Value::Copied},
    {270, 0, 1, 0, placeRot270Plain, From::Right, Rows::Up, Value::Copied},
    {270, 1, 1, 2, placeRot270FlipHalf, From::Right, Rows::Up, Value::Half},
    {270, 1, 1, 0, placeRot270Flip, From::Right, Rows::Up, Value::Inverted},
    {270, 1, 1, 1, placeRot270Flip, From::Right, Rows::Up, Value::Inverted},
    {90, 0, 0, 0, placeRot90Plain, From::Left, Rows::Up, Value::Copied},
    {90, 0, 1, 2, placeRot90Plain, From::Left, Rows::Down, Value::Copied},
    {90, 1, 0, 2, placeRot90Half, From::Left, Rows::Up, Value::Half},
    {90, 1, 1, 2, placeRot90Half, From::Left, Rows::Down, Value::Half},
    {90, 1, 1, 0, placeRot90Flip, From::Left, Rows::Down, Value::Inverted},
    {90, 1, 0, 1, placeRot90, From::Left, Rows::Up, Value::Inverted},
};

// The picture the variant makes from the data, pixel by pixel: scan line k (after the skipped ones)
// fills column k from its edge, kept pixel j one row from its start row.
Bytes reference(const Variant& v, const SideRecord& r, const Bytes& data, int frame) {
    // Filled with the sentinel up to the buffer's full size, so the comparison also catches a
    // write into the frame rows or beyond the picture.
    Bytes picture(size_t(r.placementBufferSize), kSentinel);
    const int w = r.placedWidth, k = r.columnHeight, cb = r.columnBytes;
    const int per = v.value == Value::Half ? 2 : 1;
    // The skip is kept in bytes and is a whole number of lines: 12 bytes at 4 bytes a line skip 3
    // lines.
    const int skip = int(r.bytesToSkip / uint32_t(cb));
    for (int c = 0; c < w; ++c) {
        const int column = v.from == From::Right ? w - 1 - c : c;
        for (int j = 0; j < k; ++j) {
            // With K = 4 and a frame of 2, pixel 0 goes to row 2 when filling upward and to row 5
            // when filling downward. Both ways cover rows 2 to 5.
            const int row = v.rows == Rows::Up ? frame + j : k - 1 + frame - j;
            int value;
            if (per == 1) {
                int d = data[size_t(skip + c) * cb + r.pixelOffset + j];
                value = v.value == Value::Inverted ? 255 - d : d;
            } else {
                // The pixel offset counts pixels of the finished picture, so it is doubled here,
                // as are the line and pixel steps.
                const uint8_t* a = &data[size_t(skip + 2 * c) * cb + 2 * r.pixelOffset + 2 * j];
                const uint8_t* b = a + cb;
                // The mean is cut before it is inverted: a sum of 43 gives 10 and then 245.
                // Inverting first and averaging afterwards could differ by one.
                value = 255 - (a[0] + a[1] + b[0] + b[1]) / 4;
            }
            picture[size_t(row) * w + column] = uint8_t(value);
        }
    }
    return picture;
}

Bytes randomBytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (uint8_t& x : b)
        x = uint8_t(rng());
    return b;
}

// Feeds the data in blocks of the given whole-line counts; the results of every call.
std::vector<int> feed(SideRecord* r, const Bytes& data, const std::vector<int>& blockLines) {
    std::vector<int> results;
    size_t at = 0;
    for (int lines : blockLines) {
        // Whole lines only, as the routines are given their data by the transfer block, which is
        // itself a multiple of the line length.
        uint32_t n = uint32_t(lines) * uint32_t(r->columnBytes);
        results.push_back(r->placement(r, data.data() + at, n));
        at += n;
        // Stops at the completing call, because a further call would clear the flag again.
        if (r->complete) break;
    }
    return results;
}

TEST(Placement, RoutineChosenByRotationModeFlipAndReduction) {
    for (const Variant& v : kVariants)
        EXPECT_EQ(placementRoutineFor(v.rotation, v.mode, v.flip, v.reduction), v.routine)
            << v.rotation << " " << v.mode << " " << v.flip << " " << v.reduction;
    // Rotation 270 in mode 1 without flip has a routine that only counts the data, whereas
    // rotations 180 and 0 have none, so a caller must expect a null pointer.
    EXPECT_EQ(placementRoutineFor(270, 1, 0, 0), placeNothing);
    EXPECT_EQ(placementRoutineFor(270, 7, 3, 0), placeRot270Flip) << "any non-zero mode or flip counts as 1";
    EXPECT_EQ(placementRoutineFor(180, 1, 1, 0), nullptr);
    EXPECT_EQ(placementRoutineFor(0, 0, 0, 0), nullptr);
}

TEST(Placement, ZeroedRecordWithItsDefaults) {
    cqtest::SidePtr r(allocSideRecord());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->mainAutoExtension, 1);
    EXPECT_EQ(r->secondAutoExtension, 1);
    EXPECT_EQ(r->rotation, 270);
    EXPECT_EQ(r->columnBytes, 0);
    EXPECT_EQ(r->placementBuffer, nullptr);
    // Width and height are told apart by rotation: for 180 the column height comes from the 1000
    // maximum lines and the transfer lines from the 832 bytes.
    r->columnBytes = 832;
    r->maximumLines = 1000;
    r->rotation = 180;
    setupSideGeometry(r.get());
    EXPECT_EQ(r->columnHeight, 1000) << "other rotations: height from the maximum lines";
    EXPECT_EQ(r->transferLines, 832);
    EXPECT_EQ(r->placement, nullptr);
}

// Every variant against the picture its table row describes, over random geometries and random splits
// of the data into whole-line blocks.
TEST(Placement, EveryVariantMatchesItsPictureOverRandomGeometries) {
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "256-bit registers" : "128-bit registers");
        // Both register widths must give identical pictures. The switch outlives the test, so it
        // is turned on again at the end.
        allowWideVectors(wide);
        // Seeded anew for each register width, so both go through the same geometries, data and
        // block splits.
        std::mt19937 rng(2024);
        for (int round = 0; round < 400; ++round) {
            // 400 rounds over 11 variants give each of them at least 36 geometries.
            const Variant& v = kVariants[round % std::size(kVariants)];
            const int per = v.value == Value::Half ? 2 : 1;
            Geometry g;
            g.rotation = v.rotation, g.mode = v.mode, g.flip = v.flip, g.reduction = v.reduction;
            g.columnBytes = 1 + int(rng() % 90);
            g.pixelOffset = int(rng() % 4);
            // When not even one pixel fits behind the offset, the line is replaced by one with
            // room for two; otherwise the next line would take a remainder by zero or a negative
            // number.
            if (per * (g.pixelOffset + 1) > g.columnBytes) g.pixelOffset = 0, g.columnBytes = 2 * per;
            // Keeps per * (offset + K) within the line. With 9 bytes, 2:1 and offset 1, K is 1 to
            // 3 and at most 8 bytes are read.
            g.columnHeight = 1 + int(rng() % uint32_t(g.columnBytes / per - g.pixelOffset));
            g.width = 1 + int(rng() % 70);
            g.frame = int(rng() % 6);
            g.cut = rng() % 2;
            g.lineOffset = int(rng() % 6);
            // Enough lines for the picture and its offset, plus up to 3 spare ones, so the side
            // can always complete.
            g.linesAfterCut = g.width * per + g.lineOffset + int(rng() % 4);
            cqtest::SidePtr r = makeSide(g);
            ASSERT_EQ(r->placement, v.routine);
            ASSERT_EQ(r->placementFits, 1) << round;
            // The frame moves only a cut picture; an uncut one starts in row 0 whatever the frame
            // width.
            const int frame = g.cut ? g.frame : 0;
            const Bytes data = randomBytes(rng, size_t(g.linesAfterCut) * g.columnBytes);

            std::vector<int> blocks;
            // Random blocks of 1 to 40 lines, the last one shortened to what is left, so that
            // skips, line pairs and the end of the data fall at different places within a block.
            for (int left = g.linesAfterCut; left > 0;) {
                int n = std::min(left, 1 + int(rng() % 40));
                blocks.push_back(n);
                left -= n;
            }
            std::vector<int> results = feed(r.get(), data, blocks);
            ASSERT_EQ(r->complete, 1) << round;
            EXPECT_EQ(r->bytesPlaced, r->bytesToPlace);
            EXPECT_EQ(results.back(), 1);
            EXPECT_EQ(pictureOf(*r), reference(v, *r, data, frame))
                << "round " << round << ": rotation " << v.rotation << " mode " << v.mode << " flip "
                << v.flip << " reduction " << v.reduction << ", " << g.columnBytes << " column bytes, K "
                << g.columnHeight << ", W " << g.width << ", F " << frame << ", offsets " << g.lineOffset
                << "/" << g.pixelOffset;
        }
    }
    allowWideVectors(true);
}

TEST(Placement, FrontAndBackOfThreeLines) {
    const Bytes data = {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33}; // three lines of K = 4
    Geometry g;
    g.columnBytes = 4, g.columnHeight = 4, g.width = 3;
    cqtest::SidePtr front = makeSide(g);
    ASSERT_EQ(front->placement, placeRot270Flip);
    feed(front.get(), data, {3});
    EXPECT_EQ(pictureOf(*front), (Bytes{225, 235, 245, 224, 234, 244, 223, 233, 243, 222, 232, 242}))
        << "line 0 in the rightmost column, pixel 0 in the bottom row";
    g.rotation = 90, g.flip = 0;
    cqtest::SidePtr back = makeSide(g);
    ASSERT_EQ(back->placement, placeRot90);
    feed(back.get(), data, {3});
    // From the left edge the same row reads 245, 235, 225, so the back is the mirror image of the
    // front.
    EXPECT_EQ(pictureOf(*back), (Bytes{245, 235, 225, 244, 234, 224, 243, 233, 223, 242, 232, 222}));
}

TEST(Placement, FrameLeavesItsRowsBelowACutPicture) {
    const Bytes data(3 * 4, 55);
    Geometry g;
    g.columnBytes = 4, g.columnHeight = 4, g.width = 3, g.frame = 2, g.cut = true;
    cqtest::SidePtr r = makeSide(g);
    feed(r.get(), data, {3});
    // The buffer has 4 + 2 * 2 = 8 rows of 3 bytes. Rows 2 to 5 receive 255 - 55 = 200, and the
    // two rows at each end keep the sentinel.
    Bytes want(3 * 8, kSentinel);
    for (int i = 2 * 3; i < 6 * 3; ++i)
        want[size_t(i)] = 200;
    EXPECT_EQ(pictureOf(*r), want) << "rows 0 and 1 stay for the frame";
    g.cut = false;
    cqtest::SidePtr uncut = makeSide(g);
    feed(uncut.get(), data, {3});
    // Filling begins at the right edge, hence column 2 of the 3.
    EXPECT_EQ(uncut->placementStart, uncut->placementBuffer + 2) << "an uncut picture starts in row 0";
}

TEST(Placement, SkipOfOneAndAHalfBlocks) {
    Geometry g;
    // Three lines of 4 bytes make a skip of 12 bytes, which ends halfway through the first 8 bytes
    // of the second call's block.
    g.rotation = 90, g.flip = 0, g.columnBytes = 4, g.columnHeight = 4, g.width = 2, g.lineOffset = 3;
    cqtest::SidePtr r = makeSide(g);
    Bytes data(5 * 4);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i);
    EXPECT_EQ(r->placement(r.get(), data.data(), 8), 0) << "the whole first block lies in the skip";
    // Skipped bytes are counted as well, so this is the position in the side's data and not the
    // number of pixels written.
    EXPECT_EQ(r->bytesPlaced, 8u);
    EXPECT_EQ(r->placement(r.get(), data.data() + 8, 12), 1);
    EXPECT_EQ(r->complete, 1);
    EXPECT_EQ(r->placementBuffer[0], 255 - 12) << "placing starts in the middle of the block, at line 3";
    EXPECT_EQ(r->placementBuffer[1], 255 - 16);
}

TEST(Placement, BlockBeyondTheBytesToPlaceIsCut) {
    Geometry g;
    g.rotation = 90, g.flip = 0, g.columnBytes = 4, g.columnHeight = 4, g.width = 2;
    g.bufferBytes = 2 * 4 + 16; // room after the picture, to see that nothing lands there
    cqtest::SidePtr r = makeSide(g);
    const Bytes data(5 * 4, 0);
    // Only 2 x 4 = 8 of the 20 bytes belong to the picture; the call takes these and ignores the
    // rest.
    EXPECT_EQ(r->placement(r.get(), data.data(), 20), 1);
    EXPECT_EQ(r->complete, 1);
    EXPECT_EQ(r->bytesPlaced, 8u);
    Bytes picture = pictureOf(*r);
    EXPECT_EQ(Bytes(picture.begin() + 8, picture.end()), Bytes(16, kSentinel));
    EXPECT_EQ(r->placement(r.get(), data.data(), 4), 1) << "later calls place nothing";
    // The flag marks only the call that finishes the side. A caller has to look at it after each
    // call, as the next one resets it.
    EXPECT_EQ(r->complete, 0);
}

TEST(Placement, OddColumnHeightPlacedInFull) {
    // Each height leaves a remainder after whole groups: 17 is one more than a 16-byte register
    // and 33 one more than a 32-byte one. Since zero data becomes 255, a pixel left out would keep
    // the sentinel.
    for (int k : {5, 17, 33}) {
        Geometry g;
        g.columnBytes = k, g.columnHeight = k, g.width = 20;
        cqtest::SidePtr r = makeSide(g);
        const Bytes data(size_t(20) * k, 0);
        feed(r.get(), data, {20});
        EXPECT_EQ(pictureOf(*r), Bytes(size_t(20) * k, 255)) << k;
    }
}

TEST(Placement, TransferBlockInWholeLines) {
    struct Case {
        // A setting of 0 or less becomes 65536, large ones are capped, and the result is cut to
        // whole lines: 100000 / 832 is 120 lines, or 99840 bytes. It never drops below one line,
        // even for a line of 5000000 bytes, and a line length of 0 gives 0.
        int32_t setting, lineBytes, block;
    } cases[] = {
        {100000, 832, 99840}, {0, 832, 78 * 832},
        {-5, 854, 76 * 854},  {100, 832, 832},
        {1, 854, 854},        {INT32_MAX, 832, kMaxTransferBlock / 832 * 832},
        {65536, 0, 0},        {65536, 5000000, 5000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(transferBlockFor(c.setting, c.lineBytes), c.block) << c.setting << " / " << c.lineBytes;
    Geometry g;
    g.columnBytes = 832;
    // Computing a side's offsets replaces an unusable setting in the shared settings, but leaves a
    // small positive one such as 300 alone and raises only the side's own block.
    RSet.TransferBlock = 0;
    cqtest::SidePtr r = makeSide(g);
    EXPECT_EQ(RSet.TransferBlock, 65536) << "stored back";
    EXPECT_EQ(r->transferBlock, 64896);
    RSet.TransferBlock = 300;
    computeSideOffsets(r.get());
    EXPECT_EQ(r->transferBlock, 832) << "never below one line";
    EXPECT_EQ(RSet.TransferBlock, 300);
    // Leaves the setting at 0 again for the tests that follow.
    RSet.TransferBlock = 0;
}

// Geometries whose picture would leave its buffer or read beyond its scan lines: nothing is written, the
// side still completes, and the refusal is in the trace log once.
TEST(Placement, PictureThatDoesNotFitIsCountedThroughUnwritten) {
    struct Case {
        const char* name;
        Geometry g;
    } cases[] = {
        {"frame wider than the buffer holds",
         [] {
             Geometry g;
             // Room for 16 rows and a frame of 39 at both ends; a frame of 40 needs two rows more.
             g.frame = 40, g.cut = true, g.bufferBytes = 8 * (16 + 2 * 39);
             return g;
         }()},
        {"pixels beyond the scan line",
         [] {
             Geometry g;
             // 3 + 14 = 17 pixels, from a line of 16 bytes.
             g.pixelOffset = 3, g.columnHeight = 14;
             return g;
         }()},
        {"2:1 pixels beyond the scan line",
         [] {
             Geometry g;
             // 2 * (1 + 8) = 18 bytes, from a line of 16.
             g.reduction = 2, g.columnHeight = 8, g.pixelOffset = 1;
             return g;
         }()},
        {"buffer of fewer bytes than the picture",
         [] {
             Geometry g;
             g.bufferBytes = 8 * 16 - 1;
             return g;
         }()},
    };
    for (const Case& c : cases) {
        cqtest::SidePtr r = makeSide(c.g);
        EXPECT_EQ(r->placementFits, 0) << c.name;
        const Bytes before = pictureOf(*r);
        const Bytes data(size_t(r->bytesToPlace) + 64, 7);
        // The 64 one-line blocks are an upper limit. The loop has to end by completion, as the
        // data holds only 64 bytes more than the side needs.
        std::vector<int> results = feed(r.get(), data, std::vector<int>(64, 1));
        EXPECT_EQ(r->complete, 1) << c.name;
        EXPECT_EQ(pictureOf(*r), before) << c.name;
    }
    EXPECT_NE(cqtest::imagingLogText().find(
                  "EP\tplacement [0000, 0] picture of 8 x 16 does not fit its buffer; nothing placed"),
              std::string::npos);
}

TEST(Placement, NoBufferNoPlacement) {
    Geometry g;
    g.bufferBytes = 0;
    cqtest::SidePtr r = makeSide(g);
    EXPECT_EQ(r->placementFits, 0);
    // Without a buffer there is no start address, yet the data must still be counted through so
    // that the side finishes.
    EXPECT_EQ(r->placementStart, nullptr);
    const Bytes data(8 * 16, 1);
    feed(r.get(), data, {8});
    EXPECT_EQ(r->complete, 1);
}

// At rotation 270 the skip counts from the far end of the lines; fewer lines after the cut than the
// picture and its offset need must not make the skip wrap into a side that never completes.
TEST(Placement, FarEndOffsetBelowZeroStartsAtTheFirstLine) {
    Geometry g;
    // The skip comes to 8 - 8 - 3 = -3 lines. It is held in an unsigned field, where a negative
    // value would become a huge skip, so it has to be limited to 0.
    g.width = 8, g.lineOffset = 3, g.linesAfterCut = 8;
    cqtest::SidePtr r = makeSide(g);
    EXPECT_EQ(r->bytesToSkip, 0u);
    EXPECT_EQ(r->bytesToPlace, 8u * 16);
    // Three lines more than the picture takes, each filled with its own number, so a pixel shows
    // which line it came from.
    Bytes data(11 * 16);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i / 16);
    feed(r.get(), data, {11});
    EXPECT_EQ(r->complete, 1);
    EXPECT_EQ(r->placementBuffer[7], 255) << "line 0 in the rightmost column";
}

TEST(Placement, NothingPlacedWithoutFlipAtRotation270ButTheSideCompletes) {
    Geometry g;
    g.flip = 0;
    cqtest::SidePtr r = makeSide(g);
    ASSERT_EQ(r->placement, placeNothing);
    const Bytes before = pictureOf(*r);
    const Bytes data(8 * 16, 3);
    // Both calls report 1, even the one that leaves the side half done. That there are two results
    // shows that complete was set only after all 128 bytes.
    EXPECT_EQ(feed(r.get(), data, {4, 4}), (std::vector<int>{1, 1}));
    EXPECT_EQ(r->complete, 1);
    EXPECT_EQ(pictureOf(*r), before);
    EXPECT_NE(cqtest::imagingLogText().find("WP\tplaceNothing [0000, 0] rotation 270 without flip"),
              std::string::npos);
}

// The placement buffer of a side record holds the longest picture with a frame on every edge, so that
// the frame widths the setter allows fit.
TEST(Placement, PlacementBufferHoldsTheWidestFrame) {
    cqtest::SidePtr r(allocSideRecord());
    r->columnBytes = 854, r->columnHeight = 854, r->transferLines = 4328, r->maximumLines = 4328;
    r->mainDescriptor.FrameWidth = 255;
    r->mainDescriptor.Flags = 0x100;
    // The buffer has to exist before the geometry is set up, because that step compares the
    // picture with the buffer's size to decide placementFits.
    ASSERT_TRUE(sideEnsurePlacementBuffer(r.get()));
    // 4328 * (854 + 510) is 5903392 bytes: the longest picture with 255 rows of frame at both
    // ends.
    EXPECT_GE(int64_t(r->placementBufferSize), int64_t(4328) * (854 + 2 * 255));
    r->rotation = 270, r->flip = 1, r->placementMode = 1;
    setupSideGeometry(r.get());
    EXPECT_EQ(r->placementFits, 1);
}

} // namespace
