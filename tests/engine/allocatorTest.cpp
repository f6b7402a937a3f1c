#include "allocator.h"
#include "docBuffers.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>

#include "plat/clock.h"

namespace {

std::atomic<int> failuresLeft{0};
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
    allocSetTestAllocator(nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(failuresLeft, 0);
    EXPECT_GE(waited, 5u * 40u) << "one 40 ms pause per failure";
    freeCounted(p);
    plat::setTimeScale(1);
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
    int base = docBufferCount();
    EXPECT_GE(docBufferAdd(a, 7), 0);
    EXPECT_GE(docBufferAdd(b, 7), 0);
    EXPECT_GE(docBufferAdd(c, 8), 0);
    EXPECT_GE(docBufferAdd(zero, 0), 0) << "document 0 is a document like any other";
    EXPECT_GE(docBufferMarkReleased(b, 7), 0);
    EXPECT_EQ(docBufferMarkReleased(b, 8), -1);
    EXPECT_EQ(docBufferCount(), base + 4);
    docBufferFreeAll(7); // marked and unmarked alike
    EXPECT_EQ(docBufferCount(), base + 2);
    docBufferFreeAll(99); // nothing of that document
    EXPECT_EQ(docBufferCount(), base + 2);
    void* d = Lmalloc(10);
    docBufferAdd(d, 9);
    docBufferFreeAll(0);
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
    EXPECT_EQ(docBufferCount(), 0);
}

} // namespace
