// The processing thread's part of the legacy image mode: each side's three colour planes painted into
// the side's blocks, then the main and second images derived from them, written or handed to the
// application, and the document completed.
#pragma once
#include "dibBlock.h"
#include "sideRecord.h"

// The blocks of the side being built, kept by the thread between buckets.
struct LegacyBlocks {
    DibBlock* grey200 = nullptr;
    DibBlock* rgb200 = nullptr;
    DibBlock* rgb100 = nullptr;
};
void legacyBlocksFree(LegacyBlocks& blocks);

// Whether a bucket code is one of the legacy transfers'.
constexpr bool isLegacyBucket(uint32_t code) {
    return (code & kLegacyMark) != 0 && code != kBucketStop;
}
// Handles one legacy bucket; current is the slot being processed.
void handleLegacyBucket(SideRecord*& current, const ImageBucket& bucket, int sideId, LegacyBlocks& blocks);

// Which blocks a side makes and which of them become its images.
enum class LegacyBlock { None, Grey200, Rgb200, Rgb100 };
enum class LegacyConverter {
    None, Same, Grey, GreyHalf, Red, Green, Blue, RedHalf, GreenHalf, BlueHalf, RedDouble, GreenDouble, BlueDouble
};
struct LegacyPlan {
    bool grey200 = false, rgb200 = false, rgb100 = false;
    LegacyBlock main = LegacyBlock::None;
    LegacyBlock secondSource = LegacyBlock::None;
    LegacyConverter second = LegacyConverter::None;
};
// mainResolution / secondResolution 0 when the side has no such image.
LegacyPlan legacyPlan(int mainResolution, bool reduction, int secondResolution, int secondKind);
