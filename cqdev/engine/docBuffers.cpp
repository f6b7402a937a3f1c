/*
 * Records which buffers belong to which document, so that one call can free them all. Entries live
 * in a vector that starts with 100 places and is guarded by one mutex; a place is reused once its
 * document is freed.
 */
#include "docBuffers.h"
#include "allocator.h"

#include <mutex>
#include <vector>

namespace {

struct Entry {
    bool inUse; // explicit, so that document 0 is a document like any other
    uint32_t document;
    uint8_t released;
    void* buffer;
};

struct Register {
    std::mutex m;
    std::vector<Entry> entries = std::vector<Entry>(100);
};

Register& reg() {
    static auto* r = new Register;
    return *r;
}

} // namespace

int docBufferAdd(void* buffer, uint32_t document) {
    Register& r = reg();
    std::lock_guard lock(r.m);
    for (size_t i = 0; i < r.entries.size(); ++i) {
        if (!r.entries[i].inUse) {
            r.entries[i] = Entry{true, document, 0, buffer};
            return int(i);
        }
    }
    // With all 100 places taken, the next buffer gets index 100.
    r.entries.push_back(Entry{true, document, 0, buffer});
    return int(r.entries.size() - 1);
}

int docBufferMarkReleased(void* buffer, uint32_t document) {
    Register& r = reg();
    std::lock_guard lock(r.m);
    for (size_t i = 0; i < r.entries.size(); ++i) {
        Entry& e = r.entries[i];
        if (e.inUse && e.document == document && e.buffer == buffer) {
            // Only a mark: the entry stays in use and its memory is freed with the document.
            e.released = 1;
            return int(i);
        }
    }
    return -1;
}

void docBufferFreeAll(uint32_t document) {
    std::vector<void*> doomed;
    {
        Register& r = reg();
        std::lock_guard lock(r.m);
        for (Entry& e : r.entries) {
            if (e.inUse && e.document == document) {
                // Entries are cleared under the lock, but the blocks are freed after it is
                // dropped, so the register is not held while Lfree waits for the heap's mutex.
                doomed.push_back(e.buffer);
                e = Entry{};
            }
        }
    }
    for (void* p : doomed)
        Lfree(p);
}

int docBufferCount() {
    Register& r = reg();
    std::lock_guard lock(r.m);
    int n = 0;
    for (const Entry& e : r.entries)
        n += e.inUse;
    return n;
}
