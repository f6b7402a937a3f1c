// The bulk transfer throughput test: blocks of the transfer block size read from device memory in one
// lock bracket, timed one by one.
#pragma once
#include <cstdint>

constexpr int kMaxPerfBlocks = 299;

struct BlockStatistics {
    uint32_t mean = 0, longest = 0, shortest = 0, deviation = 0;
};
// Of count block times: the integer mean, the extremes, and the standard deviation (from the mean of
// the squares less the integer mean squared), truncated. All zero for no block.
BlockStatistics blockStatistics(const uint16_t* times, int count);

// One block: the open first when asked, the bulk read, the close after it when asked or when the read
// failed. The read's result (1, -4), or -1 when the open failed.
int perfTransferBlock(uint8_t* buffer, uint32_t size, bool openFirst, bool closeAfter);

// Test seam: the clock the block times are taken on (null: the platform's).
void perfSetTestClock(uint64_t (*now)());
