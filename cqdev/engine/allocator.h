// The device library's heap: every allocation goes through one mutex.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cqheap.h"

int allocMutexCreate();
int allocMutexClose();

// Largest block allocRetry waits for; a larger request is refused at once.
constexpr size_t kAllocRetryCeiling = size_t(512) << 20;

// Lmalloc retried every 40 ms until it succeeds. Null only for a size above kAllocRetryCeiling,
// which is refused with an error line instead of waiting for good.
void* allocRetry(size_t size);
void freeCounted(void* block);

// Frees the large blocks the allocator keeps for reuse (at unload).
void allocReleaseCache();

// Test seam: replaces the heap allocation behind Lmalloc (null restores malloc).
void allocSetTestAllocator(void* (*alloc)(size_t));
