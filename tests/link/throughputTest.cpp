// The throughput test against the simulated scanner: exact statistics of block times that follow the
// device's scripted latencies, the lock bracket around all blocks, the range of counts, and a block that
// fails.
#include "throughputTest.h"
#include "callbacks.h"
#include "deviceCommands.h"
#include "deviceInfo.h"
#include "linkFixture.h"
#include "settingsFile.h"

#include "cqcallbacks.h"
#include "cqfirmware.h"
#include "cqstatus.h"

#include <array>
#include <atomic>
#include <gtest/gtest.h>
#include <numeric>
#include <vector>

namespace {

using Results = std::array<uint32_t, 7>;
enum { kTotal, kBlock, kMean, kLongest, kShortest, kDeviation, kTime };

std::atomic<int> lastError{0};
void recordError(int code) {
    lastError = code;
}

// A clock that advances by the time the device takes for each bulk request it has served: block i
// lasts latencies[i] exactly.
cqsim::Simulator* clockSim = nullptr;
std::vector<uint64_t> latencies;
uint64_t deviceTime() {
    uint64_t served = clockSim->counters().commands[36];
    return std::accumulate(latencies.begin(), latencies.begin() + std::min<size_t>(served, latencies.size()),
                           uint64_t(0));
}

class Throughput : public cqtest::LinkFixture {
  protected:
    void SetUp() override {
        LinkFixture::SetUp();
        lastError = 0;
        cqOnError(recordError);
        RSet.TransferBlock = 4096;
        ASSERT_EQ(kovaSetAddrE(0x2000000, 0), 1); // the pattern area
    }
    void TearDown() override {
        perfSetTestClock(nullptr);
        cqOnError(nullptr);
        LinkFixture::TearDown();
    }
    // Block times on the device's clock; the device delays its answers by the same latencies when told to.
    void scripted(std::vector<uint64_t> times) {
        latencies = std::move(times);
        clockSim = &sim();
        perfSetTestClock(deviceTime);
    }
    Results run(int count, int expect = 1) {
        Results r{};
        EXPECT_EQ(bvPerformances(count, r.data()), expect) << count;
        return r;
    }
};

TEST_F(Throughput, StatisticsOfScriptedLatencies) {
    scripted({10, 20, 30});
    sim().inject("op=36 count=3 : latency=10,20,30");
    EXPECT_EQ(run(3), (Results{3 * 4096, 4096, 20, 30, 10, 8, 60}));
}

TEST_F(Throughput, ConstantTimesHaveNoDeviation) {
    scripted(std::vector<uint64_t>(5, 40));
    EXPECT_EQ(run(5), (Results{5 * 4096, 4096, 40, 40, 40, 0, 200}));
}

// Sums of squares far beyond 32 bits: 149 blocks of 0 ms and 149 of 60000 ms.
TEST_F(Throughput, LongBlocksKeepTheirStatistics) {
    std::vector<uint64_t> times;
    for (int i = 0; i < 149; ++i) {
        times.push_back(0);
        times.push_back(60000);
    }
    scripted(times);
    Results r = run(298);
    EXPECT_EQ(r[kMean], 30000u);
    EXPECT_EQ(r[kDeviation], 30000u);
    EXPECT_EQ(r[kLongest], 60000u);
    EXPECT_EQ(r[kShortest], 0u);
    EXPECT_EQ(r[kTime], 149u * 60000);
}

TEST_F(Throughput, BlockSlowerThanTheTableHoldsCountsAsItsLongest) {
    scripted({70000, 10});
    Results r = run(2);
    EXPECT_EQ(r[kLongest], 65535u) << "not wrapped to 4464";
    EXPECT_EQ(r[kShortest], 10u);
    EXPECT_EQ(r[kTime], 70010u);
}

TEST_F(Throughput, RealClockMeasuresAtLeastTheDevicesDelay) {
    sim().inject("op=36 count=3 : latency=300,600,900");
    Results r = run(3);
    EXPECT_GE(r[kShortest], 300u);
    EXPECT_GE(r[kLongest], 900u);
    EXPECT_GE(r[kTime], 1800u);
    EXPECT_GE(r[kTime], r[kMean] * 3);
}

TEST_F(Throughput, OneLockBracketAroundAllBlocks) {
    for (int count : {1, 4}) {
        auto before = sim().counters();
        run(count);
        auto after = sim().counters();
        EXPECT_EQ(after.endpoints[0].opens - before.endpoints[0].opens, 1u) << count;
        EXPECT_EQ(after.commands[36] - before.commands[36], uint64_t(count));
        // An exchange after it opens afresh (the device has taken the connection once it answers).
        ASSERT_GE(cqGetStatus(nullptr), 0);
        EXPECT_EQ(sim().counters().endpoints[0].opens - after.endpoints[0].opens, 1u)
            << count << ": closed after the last block";
    }
}

TEST_F(Throughput, CountsInAndOutOfRange) {
    EXPECT_EQ(run(0), (Results{0, 4096, 0, 0, 0, 0, 0})) << "no block, no division";
    EXPECT_EQ(sim().counters().commands[36], 0u);
    RSet.TransferBlock = 1024;
    Results r = run(299);
    EXPECT_EQ(r[kTotal], 299u * 1024);
    run(300, -18);
    run(-1, -18);
    EXPECT_EQ(bvPerformances(3, nullptr), -19);
    RSet.TransferBlock = 0;
    EXPECT_EQ(run(0)[kBlock], 65536u) << "0 stands for 65536";
}

TEST_F(Throughput, FailedBlockEndsTheTestAndReleasesTheLock) {
    sim().inject("op=36 nth=3 : bulkclose@1");
    run(5, -1);
    EXPECT_EQ(sim().counters().commands[36], 3u);
    EXPECT_EQ(lastError, 8192 + 6);
    EXPECT_EQ(traceCount("EM\tcqPerformances Error CQ transfer block-Performances 2"), 1);
    EXPECT_GE(cqGetStatus(nullptr), 0) << "the lock is free again";
}

TEST_F(Throughput, CameraDevicesSetTheirAddressFirst) {
    deviceInfo().capabilities = kCapabilityOcrCamera;
    uint64_t since = sim().log().back().seq + 1;
    run(2);
    std::vector<std::string> ops;
    for (const auto& r : sim().log(since, cqsim::LogFilter::of(cqsim::RecordKind::Command)))
        ops.push_back(std::to_string(r.op) + " " + r.fields.substr(0, r.fields.find(" area")));
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0], "3 mode=0 addr=0x0000680");
    expectWarnings("memory", 2); // the side areas of this simulator read as zeros
}

TEST(BlockStatistics, OfATable) {
    const uint16_t times[] = {10, 20, 30};
    BlockStatistics s = blockStatistics(times, 3);
    EXPECT_EQ(s.mean, 20u);
    EXPECT_EQ(s.deviation, 8u); // trunc(sqrt(1400/3 - 400))
    EXPECT_EQ(blockStatistics(times, 0).mean, 0u);
    EXPECT_EQ(blockStatistics(nullptr, 3).longest, 0u);
}

} // namespace
