#include "allocator.h"
#include "traceLog.h"

#include "plat/clock.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <mutex>

namespace {

// The allocator mutex exists from the first use to the end of the process, so the exported allocator is
// serialised before the first cqInit and after unload alike.
std::mutex& allocMutex() {
    static auto* m = new std::mutex;
    return *m;
}

std::atomic<void* (*)(size_t)> testAllocator{nullptr};

// Large blocks the library lets go of are kept a while for the next request of about their size: the
// buffers of each document (transfer, picture, bits, code) come and go at the same sizes, and a block
// taken fresh from the system costs a page fault per page when it is first written. Sanitizer builds
// keep none, so that a block used after its release is still seen.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kCachedBlocks = 0;
#else
constexpr int kCachedBlocks = 12;
#endif
constexpr size_t kCachedFrom = size_t(128) << 10;   // blocks of at least this many bytes
constexpr size_t kCachedTotal = size_t(64) << 20;   // at most this many bytes kept in all

struct CachedBlock {
    void* block;
    size_t size; // usable size
};
struct BlockCache {
    CachedBlock blocks[kCachedBlocks > 0 ? kCachedBlocks : 1];
    int count = 0;
    size_t total = 0;

    // The smallest kept block that holds size without wasting more than half of itself; null when none.
    void* take(size_t size) {
        int best = -1;
        for (int i = 0; i < count; ++i)
            if (blocks[i].size >= size && blocks[i].size / 2 <= size &&
                (best < 0 || blocks[i].size < blocks[best].size))
                best = i;
        if (best < 0) return nullptr;
        void* p = blocks[best].block;
        total -= blocks[best].size;
        blocks[best] = blocks[--count];
        return p;
    }
    // Keeps the block, making room by freeing the oldest ones; false when it is not kept.
    bool keep(void* block) {
        const size_t size = malloc_usable_size(block);
        if (kCachedBlocks == 0 || size < kCachedFrom || size > kCachedTotal) return false;
        while (count > 0 && (count == kCachedBlocks || total + size > kCachedTotal)) {
            std::free(blocks[0].block);
            total -= blocks[0].size;
            for (int i = 1; i < count; ++i)
                blocks[i - 1] = blocks[i];
            --count;
        }
        blocks[count++] = {block, size};
        total += size;
        return true;
    }
    void release() {
        for (int i = 0; i < count; ++i)
            std::free(blocks[i].block);
        count = 0;
        total = 0;
    }
};

BlockCache& blockCache() {
    static auto* c = new BlockCache;
    return *c;
}

} // namespace

void allocReleaseCache() {
    std::lock_guard lock(allocMutex());
    blockCache().release();
}

int allocMutexCreate() {
    allocMutex();
    return 1;
}

int allocMutexClose() {
    return -1;
}

void allocSetTestAllocator(void* (*alloc)(size_t)) {
    testAllocator = alloc;
}

CQ_EXTERN_C CQ_EXPORT void* Lmalloc(size_t size) {
    std::lock_guard lock(allocMutex());
    if (auto a = testAllocator.load()) return a(size);
    if (size >= kCachedFrom)
        if (void* kept = blockCache().take(size)) return kept;
    return std::malloc(size ? size : 1);
}

CQ_EXTERN_C CQ_EXPORT void* Lrealloc(void* block, size_t size) {
    std::lock_guard lock(allocMutex());
    return std::realloc(block, size ? size : 1);
}

CQ_EXTERN_C CQ_EXPORT int Lfree(void* block) {
    std::lock_guard lock(allocMutex());
    if (block && !testAllocator.load() && blockCache().keep(block)) return 1;
    std::free(block);
    return 1;
}

void* allocRetry(size_t size) {
    if (size > kAllocRetryCeiling) {
        logPrintf("E\tallocRetry(): size %zu refused", size);
        return nullptr;
    }
    bool reported = false;
    uint64_t started = plat::nowMs();
    for (;;) {
        if (void* p = Lmalloc(size)) {
            if (reported)
                logTrace(0x20, "W\tallocRetry(): %zu bytes after %llu ms", size,
                         (unsigned long long)(plat::nowMs() - started));
            return p;
        }
        if (!reported) {
            logPrintf("W\tallocRetry(): waiting for %zu bytes", size);
            reported = true;
        }
        plat::sleepMs(40);
    }
}

void freeCounted(void* block) {
    Lfree(block);
}
