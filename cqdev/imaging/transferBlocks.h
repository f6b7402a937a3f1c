// What every image transfer shares: the block loop over bulk reads, the posting of buckets to a side's
// processing thread and the reporting of failures.
#pragma once
#include <cstdint>

#include "sideRecord.h"
#include "usbDriverAccess.h"

// ErrorCodes of the transfers.
constexpr int kErrorSetAddress = 8192 + 5; // a set-address refused
constexpr int kErrorBlock = 8192 + 6;      // a bulk block not received
constexpr int kErrorInternal = 16384;      // no bucket, or a geometry the buffers cannot hold
// Largest side a transfer takes into memory.
constexpr uint64_t kMaxSideBytes = uint64_t(256) << 20;

// What the block loop sends between blocks for other threads: nothing (previews, window reads), the
// pending document-parameter change, or that and the pending stop of fast mode.
enum class PendingRequests { None, Modify, ModifyAndStopFast };
void sendPendingRequests(PendingRequests which);

// Reads total bytes into dest in bulk blocks of at most block bytes (block > 0), sending the pending
// requests before each, and calls afterBlock(data, n) after each block; afterBlock answering false ends
// the loop. blocks counts the blocks read. 1; -1 when a block was not received (blocks: those before it);
// 0 when afterBlock ended the loop.
template <class AfterBlock>
int readBlocks(uint8_t* dest, uint64_t total, uint32_t block, PendingRequests requests, int& blocks,
               AfterBlock afterBlock);
int receiveBlock(uint8_t* dest, uint32_t n);

// Takes a bucket from the slot's pool, fills it, queues it to the side and, unless wake is false, wakes
// the side's processing thread; false when the pool is empty.
bool postBucket(SideRecord* slot, uint32_t code, uint8_t* data, uint32_t bytes, uint32_t linesPerPlane = 0,
                bool wake = true);
// Wakes the side's processing thread for the buckets queued.
void wakeSide(SideRecord* slot);

// A failure: the trace line (always written), the ErrorCode to the error callback, and cqStop when
// stop is set; -1.
int transferFailure(int errorCode, bool stop, const char* format, ...) __attribute__((format(printf, 3, 4)));

template <class AfterBlock>
int readBlocks(uint8_t* dest, uint64_t total, uint32_t block, PendingRequests requests, int& blocks,
               AfterBlock afterBlock) {
    const BackToBackExchanges backToBack;
    blocks = 0;
    for (uint64_t done = 0; done < total;) {
        sendPendingRequests(requests);
        uint32_t n = uint32_t(total - done < block ? total - done : block);
        if (receiveBlock(dest + done, n) < 1) return -1;
        ++blocks;
        if (!afterBlock(dest + done, n)) return 0;
        done += n;
    }
    return 1;
}
