/*
 * Times a run of equal bulk reads and reports seven figures through an exported call.
 * bvPerformances reuses one buffer for each read, opens the link with the first block and closes
 * it with the last, then hands the collected times to blockStatistics. The clock pointer is shared
 * by all runs and can be swapped for a predictable one.
 */
#include "throughputTest.h"
#include "allocator.h"
#include "callbacks.h"
#include "commandProtocol.h"
#include "deviceCommands.h"
#include "deviceInfo.h"
#include "settingsFile.h"
#include "traceLog.h"

#include "cqfirmware.h"
#include "plat/clock.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

constexpr int kResults = 7;
constexpr uint32_t kDefaultBlock = 65536;
constexpr uint32_t kCameraAddress = 1664;
constexpr uint16_t kLongestTime = 0xFFFF; // a slower block counts as this

std::atomic<uint64_t (*)()> testClock{nullptr};

uint64_t now() {
    auto fn = testClock.load();
    return fn ? fn() : plat::nowMs();
}

} // namespace

BlockStatistics blockStatistics(const uint16_t* times, int count) {
    BlockStatistics s;
    if (count <= 0 || !times) return s;
    uint64_t sum = 0, squares = 0;
    s.shortest = times[0];
    for (int i = 0; i < count; ++i) {
        uint64_t t = times[i];
        sum += t;
        squares += t * t;
        s.longest = std::max<uint32_t>(s.longest, uint32_t(t));
        s.shortest = std::min<uint32_t>(s.shortest, uint32_t(t));
    }
    s.mean = uint32_t(sum / uint64_t(count));
    // The mean is already truncated here, which widens the result: times 1 and 2 give mean 1,
    // variance 2.5 - 1 = 1.5 and deviation 1.
    double variance = double(squares) / count - double(s.mean) * double(s.mean);
    s.deviation = variance > 0 ? uint32_t(std::sqrt(variance)) : 0;
    return s;
}

int perfTransferBlock(uint8_t* buffer, uint32_t size, bool openFirst, bool closeAfter) {
    if (openFirst && !USB_Open()) return -1;
    int r = USB_InReceivePerf(buffer, size);
    // A failed block ends the caller's loop, so its last-block close would not come; closing here
    // keeps the open and close paired.
    if (closeAfter || r != 1) USB_Close();
    return r;
}

void perfSetTestClock(uint64_t (*fn)()) {
    testClock = fn;
}

CQ_EXTERN_C CQ_EXPORT int bvPerformances(int count, uint32_t* results) {
    // A count of 0 is accepted: no block is read, the link stays closed, and the results hold the
    // block size with zero statistics.
    if (count < 0 || count > kMaxPerfBlocks) return -18;
    if (!results) return -19;
    if (hasOcrCamera() && kovaSetAddrE(kCameraAddress, 0) != 1)
        logPrintf("E\tcqPerformances set address %u failed", kCameraAddress);
    const uint32_t size = RSet.TransferBlock > 0 ? uint32_t(RSet.TransferBlock) : kDefaultBlock;
    auto* buffer = static_cast<uint8_t*>(allocRetry(size));
    if (!buffer) {
        logPrintf("EM\tcqPerformances Error no buffer of %u bytes", size);
        return -1;
    }
    uint16_t times[kMaxPerfBlocks + 1] = {};
    uint64_t total = 0;
    const uint64_t start = now();
    for (int i = 0; i < count; ++i) {
        uint64_t t0 = now();
        // With a count of 1 the same block both opens and closes the link.
        if (perfTransferBlock(buffer, size, i == 0, i == count - 1) != 1) {
            logPrintf("EM\tcqPerformances Error CQ transfer block-Performances %d", i);
            reportError(8192 + 6);
            freeCounted(buffer);
            return -1;
        }
        times[i] = uint16_t(std::min<uint64_t>(now() - t0, kLongestTime));
        total += size;
    }
    const uint64_t elapsed = now() - start;
    freeCounted(buffer);
    BlockStatistics s = blockStatistics(times, count);
    const uint32_t values[kResults] = {
        uint32_t(std::min<uint64_t>(total, UINT32_MAX)),  size, s.mean, s.longest, s.shortest, s.deviation,
        uint32_t(std::min<uint64_t>(elapsed, UINT32_MAX))};
    std::copy(values, values + kResults, results);
    return 1;
}
