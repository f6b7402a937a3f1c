// The plans on their own: the body sizes each kind of image accepts, and where the longest bodies end.
#include "firmwarePlans.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace {

constexpr uint32_t K = 1024;

TEST(FirmwarePlan, BodySizesAcceptedAndRefused) {
    struct Case {
        const char* what;
        ImageKind kind;
        uint32_t body;
        int result;
    };
    const Case cases[] = {
        {"FPGA at its size", ImageKind::Fpga, 64 * K, 1},
        {"FPGA a byte short", ImageKind::Fpga, 64 * K - 1, -3},
        {"FPGA copy a byte short", ImageKind::FpgaCopy, 128 * K - 1, -3},
        {"main a byte short", ImageKind::Main, 128 * K - 1, -3},
        {"boot at its size", ImageKind::Boot, 24 * K, 1},
        {"boot copy a byte short", ImageKind::BootCopy, 24 * K - 1, -3},
        {"main 2 at its size", ImageKind::Main2, 128 * K, 1},
        {"main 2 up to its last block", ImageKind::Main2, 0x40000, 1},
        {"main 2 over its last block", ImageKind::Main2, 0x40001, -3},
        {"main 3 longer than its sectors", ImageKind::Main3, 0x100000, 1},
        {"main 3 beyond 32-bit limits", ImageKind::Main3, 0x80000000u, -3},
    };
    for (const Case& c : cases) {
        FlashPlan plan;
        EXPECT_EQ(buildFlashPlan(c.kind, c.body, plan), c.result) << c.what;
    }
}

// The third main form keeps at most 64 KB in each of sectors 6 and 7; its last block still comes from
// the end of the body.
TEST(FirmwarePlan, LongThirdMainKeepsItsSectors) {
    FlashPlan plan;
    ASSERT_EQ(buildFlashPlan(ImageKind::Main3, 0x100000, plan), 1);
    const FlashStep& tail = plan.steps[size_t(plan.count - 1)];
    EXPECT_EQ(tail.address, 0xDFC00u);
    EXPECT_EQ(tail.bodyOffset, 0x100000u - K);
    uint32_t written = 0;
    for (int i = 0; i < plan.count; ++i)
        if (plan.steps[size_t(i)].kind == FlashStep::Kind::Region) written += plan.steps[size_t(i)].length;
    EXPECT_EQ(written, 4 * 64 * K + K);
}

} // namespace
