#include "allocator.h"
#include "traceLog.h"

#include "plat/clock.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {

// The allocator mutex exists from the first use to the end of the process, so the exported allocator is
// serialised before the first cqInit and after unload alike.
std::mutex& allocMutex() {
    static auto* m = new std::mutex;
    return *m;
}

std::atomic<void* (*)(size_t)> testAllocator{nullptr};

} // namespace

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
    return std::malloc(size ? size : 1);
}

CQ_EXTERN_C CQ_EXPORT void* Lrealloc(void* block, size_t size) {
    std::lock_guard lock(allocMutex());
    return std::realloc(block, size ? size : 1);
}

CQ_EXTERN_C CQ_EXPORT int Lfree(void* block) {
    std::lock_guard lock(allocMutex());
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
