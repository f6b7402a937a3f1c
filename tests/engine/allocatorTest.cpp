/*
 * Checks the engine's heap and the list that ties buffers to documents. The heap tests cover use
 * before any set-up, retries after failed allocations, and the reuse of large blocks under a fixed
 * random sequence of requests. The document tests add heap blocks under a document number and free
 * them by that number, which also hands the blocks back. The failing allocator and the time scale
 * are process-wide, so the test that sets them puts them back.
 */
#include "allocator.h"
#include "docBuffers.h"

#include <atomic>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "plat/clock.h"

namespace {

std::atomic<int> failuresLeft{0};
// Fails as often as failuresLeft says, counting down, and then serves from malloc, so a test can
// set an exact number of failures.
void* failingAlloc(size_t n) {
    if (failuresLeft > 0) {
        --failuresLeft;
        return nullptr;
    }
    return std::malloc(n);
}

TEST(Allocator, ExportedHeapWorksBeforeAnyInit) {
    void* p = Lmalloc(100);
    ASSERT_NE(p, nullptr);
    p = Lrealloc(p, 1000);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(Lfree(p), 0);
    EXPECT_EQ(allocMutexCreate(), 1);
    EXPECT_EQ(allocMutexClose(), -1);
    void* q = Lmalloc(8); // still serialised after a close
    EXPECT_NE(q, nullptr);
    Lfree(q);
}

TEST(Allocator, RetryWaitsForMemory) {
    plat::setTimeScale(1000);
    allocSetTestAllocator(failingAlloc);
    failuresLeft = 5;
    uint64_t t0 = plat::nowMs();
    void* p = allocRetry(64);
    uint64_t waited = plat::nowMs() - t0;
    // Taken out before the assertions, because a failed ASSERT leaves the test at once and would
    // keep the hook in place.
    allocSetTestAllocator(nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(failuresLeft, 0);
    EXPECT_GE(waited, 5u * 40u) << "one 40 ms pause per failure";
    freeCounted(p);
    plat::setTimeScale(1);
}

// Large blocks given back are handed out again: each block the heap gives is at least the size asked
// and belongs to one holder at a time, whatever the order of sizes, reallocations and releases.
TEST(Allocator, LargeBlocksGivenBackServeOneHolderAtATime) {
    struct Held {
        uint8_t* block;
        size_t size;
        uint8_t mark;
    };
    std::vector<Held> held;
    // The fixed seed gives the same sequence in each run, so a step number in a failure message
    // can be reproduced.
    std::mt19937 rng(3);
    auto intact = [](const Held& h) {
        // Samples one byte in 4093 to stay fast on blocks of megabytes. The last byte is tested
        // separately, as the stride seldom lands on it.
        for (size_t i = 0; i < h.size; i += 4093)
            if (h.block[i] != h.mark) return false;
        return h.block[h.size - 1] == h.mark;
    };
    for (int step = 0; step < 400; ++step) {
        // At most seven blocks are held at once; with none held the step has to allocate.
        if (held.size() > 6 || (!held.empty() && rng() % 3 == 0)) {
            const size_t k = rng() % held.size();
            ASSERT_TRUE(intact(held[k])) << "step " << step << ": a block was written by another holder";
            if (rng() % 4 == 0) {
                const size_t size = (size_t(64) << 10) + rng() % (size_t(3) << 20);
                auto* grown = static_cast<uint8_t*>(Lrealloc(held[k].block, size));
                ASSERT_NE(grown, nullptr);
                // The new size may be smaller than the old one, and only the shorter length
                // survives, so the last byte of that part is tested.
                const size_t kept = std::min(size, held[k].size);
                EXPECT_EQ(grown[kept - 1], held[k].mark) << "step " << step << ": realloc kept the contents";
                held[k] = {grown, size, held[k].mark};
                std::memset(grown, held[k].mark, size);
            } else {
                Lfree(held[k].block);
                held.erase(held.begin() + ptrdiff_t(k));
            }
        } else {
            const size_t size = (size_t(100) << 10) + rng() % (size_t(3) << 20);
            auto* p = static_cast<uint8_t*>(Lmalloc(size));
            ASSERT_NE(p, nullptr);
            // The mark wraps at 256, so step 300 gives 44.
            const uint8_t mark = uint8_t(step);
            std::memset(p, mark, size); // all of the size asked is writable
            held.push_back({p, size, mark});
        }
    }
    for (const Held& h : held) {
        EXPECT_TRUE(intact(h));
        Lfree(h.block);
    }
    allocReleaseCache();
}

TEST(Allocator, RetryRefusesAnAbsurdSize) {
    EXPECT_EQ(allocRetry(size_t(-1)), nullptr);
    EXPECT_EQ(allocRetry(kAllocRetryCeiling + 1), nullptr);
}

TEST(DocBuffers, FreedTogetherPerDocument) {
    void* a = Lmalloc(10);
    void* b = Lmalloc(10);
    void* c = Lmalloc(10);
    void* zero = Lmalloc(10);
    // Counts are compared with this start value, so entries already in the list do not matter.
    int base = docBufferCount();
    EXPECT_GE(docBufferAdd(a, 7), 0);
    EXPECT_GE(docBufferAdd(b, 7), 0);
    EXPECT_GE(docBufferAdd(c, 8), 0);
    EXPECT_GE(docBufferAdd(zero, 0), 0) << "document 0 is a document like any other";
    EXPECT_GE(docBufferMarkReleased(b, 7), 0);
    // Buffer b belongs to document 7, so the pair with 8 is not found.
    EXPECT_EQ(docBufferMarkReleased(b, 8), -1);
    EXPECT_EQ(docBufferCount(), base + 4);
    docBufferFreeAll(7); // marked and unmarked alike
    EXPECT_EQ(docBufferCount(), base + 2);
    docBufferFreeAll(99); // nothing of that document
    EXPECT_EQ(docBufferCount(), base + 2);
    void* d = Lmalloc(10);
    docBufferAdd(d, 9);
    docBufferFreeAll(0);
    // Document 9 had raised the count to base + 3; only the buffer of document 0 goes, which
    // leaves those of 8 and 9.
    EXPECT_EQ(docBufferCount(), base + 2) << "freeing document 0 leaves the others";
    docBufferFreeAll(8);
    docBufferFreeAll(9);
    EXPECT_EQ(docBufferCount(), base);
}

TEST(DocBuffers, MoreThanAHundredBuffersAreAllFreed) {
    for (int i = 0; i < 250; ++i)
        ASSERT_GE(docBufferAdd(Lmalloc(16), 42), 0);
    EXPECT_GE(docBufferCount(), 250);
    docBufferFreeAll(42); // LeakSanitizer checks that none is left behind
    // An absolute zero, unlike the test above: it also needs the tests before it to have emptied
    // the list.
    EXPECT_EQ(docBufferCount(), 0);
}

} // namespace
