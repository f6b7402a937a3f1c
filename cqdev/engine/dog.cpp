/*
 * Tracks each document from its queueing until its sides are processed, and ends a run by waiting
 * for the processing threads. Records move between a pool of free nodes and a busy list, both
 * guarded by docMutex; a document is queued, its record filled, its side bits cleared one side at
 * a time, and then it is released. The end-of-run wait watches the busy sides and bucket queues,
 * not this list. It finishes with the all-done callback or, after a time-out, with an error
 * report. dogListCreate must come first; without it, queueing gives null.
 */
#include "dog.h"
#include "callbacks.h"
#include "engineFlags.h"
#include "settingsFile.h"
#include "sideRecord.h"
#include "traceLog.h"

#include "cqrun.h"
#include "plat/clock.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include "plat/undestroyed.h"

namespace {

struct DogList {
    Queue* pool = nullptr;
    Queue* busy = nullptr;
};

DogList& dogList() {
    static plat::Undestroyed<DogList> d;
    return *d;
}

DogRecord* recordOf(QueueNode* n) {
    return static_cast<DogRecord*>(n->data);
}

// Walks from the oldest document. The caller must hold docMutex, since the links change when a
// node is moved.
QueueNode* findNode(uint32_t document) {
    DogList& d = dogList();
    if (!d.busy) return nullptr;
    for (QueueNode* n = d.busy->head; n; n = n->next)
        if (recordOf(n)->document == document) return n;
    return nullptr;
}

void copyCut(char* dest, size_t size, const char* text) {
    // The whole field is zeroed and at most size - 1 characters are copied, so the text is
    // terminated and no bytes of an earlier document remain behind it.
    memset(dest, 0, size);
    if (text) memcpy(dest, text, strnlen(text, size - 1));
}

// Work is left while a processing thread is busy or a side still has buckets queued.
bool processingBusy() {
    if (engineFlags().busySides != 0) return true;
    for (SideRecord* s : {sideRecords().front, sideRecords().back}) {
        if (!s || !s->bucketQueue) continue;
        // Each queue's own mutex is held only for reading its count, so the answer can be out of
        // date at once; the caller polls.
        std::lock_guard lock(s->bucketQueue->mutex);
        if (s->bucketQueue->count > 0) return true;
    }
    return false;
}

// Waits in 300 ms steps until processing is idle or ProcessingTimeout has passed, the clock standing
// while the hold count-down holds. True when idle; the waited milliseconds without the pauses.
bool waitIdle(int& waitedMs) {
    EngineFlags& f = engineFlags();
    uint64_t start = plat::nowMs();
    // A ProcessingTimeout of 0 or below puts the deadline at the start, so the wait gives up after
    // about one step.
    uint64_t deadline = start + uint64_t(RSet.ProcessingTimeout > 0 ? RSet.ProcessingTimeout : 0);
    uint64_t paused = 0, pauseStart = 0;
    f.pauseFlag = 0;
    bool idle;
    while (!(idle = !processingBusy())) {
        uint64_t now = plat::nowMs();
        if (f.holdCountDown) {
            if (!f.pauseFlag) {
                f.pauseFlag = 1;
                pauseStart = now;
            }
        } else {
            if (f.pauseFlag) {
                f.pauseFlag = 0;
                // The deadline moves by the length of the pause. With a time-out of 10000 ms and a
                // hold from 2000 to 5000, it moves to 13000; if processing ends at 6000, waitedMs
                // is 3000.
                deadline += now - pauseStart;
                paused += now - pauseStart;
            }
            if (now > deadline) break;
        }
        plat::sleepMs(300);
    }
    uint64_t now = plat::nowMs();
    // Processing can become idle while the hold is still on; that last pause has not been counted
    // in the loop and is added here.
    if (f.pauseFlag) {
        paused += now - pauseStart;
        f.pauseFlag = 0;
    }
    waitedMs = int(now - start - paused);
    return idle;
}

void processingWait(uint32_t allDoneDocument, bool inAbort) {
    int waited = 0;
    if (!waitIdle(waited)) {
        reportError(0x1000000);
        if (inAbort)
            logPrintf("EM Processing Timeout in dogAbort() after %d ms", waited);
        else
            logPrintf("EM Processing Timeout after %d ms", waited);
        // The busy bits are dropped so that a later wait does not count these sides again. This
        // path returns without the all-done callback.
        engineFlags().busySides = 0;
        return;
    }
    if (inAbort)
        logTrace(0x2, " M Processing Queues empty in dogAbort() after %d ms", waited);
    else
        logTrace(0x2, " M Processing Queues empty after %d ms", waited);
    allDoneOnce(allDoneDocument);
}

} // namespace

plat::Mutex& docMutex() {
    static auto* m = new plat::Mutex;
    return *m;
}

int dogListCreate(int records) {
    std::lock_guard lock(docMutex());
    DogList& d = dogList();
    // A second call keeps the existing lists and ignores its record count.
    if (d.pool) return 1;
    d.pool = queueCreate(records, sizeof(DogRecord));
    // The busy list owns no records of its own; it only receives nodes taken from the pool.
    d.busy = queueCreate(0, 0);
    if (!d.pool || !d.busy) {
        queueDestroy(d.pool);
        queueDestroy(d.busy);
        d = DogList{};
        return -1;
    }
    return 1;
}

int dogListDestroy() {
    std::lock_guard lock(docMutex());
    DogList& d = dogList();
    queueDestroy(d.busy);
    queueDestroy(d.pool);
    d = DogList{};
    return 1;
}

uint32_t sideBits(int sideId) {
    switch (sideId) {
    case kSideFront:
        return 1;
    case kSideFrontGreen:
        return 2;
    case kSideBack:
        // Both back bits, 4 + 8, so one call clears the whole back side.
        return 12;
    default:
        return 0;
    }
}

DogRecord* dogQueue(uint32_t document, uint32_t pending) {
    std::lock_guard lock(docMutex());
    DogList& d = dogList();
    if (!d.pool) return nullptr;
    QueueNode* n = queueTake(d.pool);
    if (!n) return nullptr;
    DogRecord* r = recordOf(n);
    r->document = document;
    // The front green side has no processing thread, and other bits belong to no side.
    r->pending = pending & 0xD;
    r->zero = 0;
    memset(&r->record, 0, sizeof r->record);
    r->record.DocNumber = document;
    queuePut(n, d.busy);
    return r;
}

DogRecord* dogRelease(uint32_t document) {
    std::lock_guard lock(docMutex());
    QueueNode* n = findNode(document);
    if (!n) return nullptr;
    // From here dogQueue can hand the node out again, so a caller must be finished with the
    // returned record before another document is queued.
    queuePut(n, dogList().pool);
    return recordOf(n);
}

DogRecord* dogFind(uint32_t document) {
    std::lock_guard lock(docMutex());
    QueueNode* n = findNode(document);
    return n ? recordOf(n) : nullptr;
}

int dogClearSides(uint32_t document, uint32_t bits) {
    std::lock_guard lock(docMutex());
    DogList& d = dogList();
    if (!d.busy) return -2;
    int position = 0;
    for (QueueNode* n = d.busy->head; n; n = n->next, ++position) {
        DogRecord* r = recordOf(n);
        if (r->document != document) continue;
        // Traced for pending 13: the front clears 1, leaving 12 and the result 256; the back
        // clears 12, leaving 0, and the position is returned. With the default 30 records a
        // position is at most 29 and cannot be mistaken for 256.
        r->pending &= ~bits;
        return r->pending ? 256 : position;
    }
    return -2;
}

void dogReleaseAll() {
    std::lock_guard lock(docMutex());
    DogList& d = dogList();
    if (!d.busy) return;
    // The loop relies on queuePut taking the node out of the busy list, which brings the next one
    // to the head.
    while (QueueNode* n = d.busy->head)
        queuePut(n, d.pool);
}

int dogCount() {
    std::lock_guard lock(docMutex());
    DogList& d = dogList();
    return d.busy ? d.busy->count : 0;
}

void dogFillRecord(DogRecord* dog, const uint8_t* scanSet, const char* codeLine) {
    if (!dog) return;
    std::lock_guard lock(docMutex());
    DocumentRecord& r = dog->record;
    // Without scan parameters the settings keep the zeros that dogQueue wrote.
    if (scanSet) memcpy(r.ScanSettings, scanSet + 4, sizeof r.ScanSettings);
    r.DocNumber = dog->document;
    copyCut(r.CodeLine, sizeof r.CodeLine, codeLine);
    copyCut(r.CodeLineLong, sizeof r.CodeLineLong, codeLine);
    for (int i = 0; i < 3; ++i)
        r.Main[i] = r.Second[i] = nullptr;
}

bool allDoneOnce(uint32_t document) {
    EngineFlags& f = engineFlags();
    std::lock_guard lock(docMutex());
    // The exchange lets the first caller through and turns later ones away until the flag is set
    // back to 0. The callback then runs with docMutex held: its own thread may use the list, but
    // other threads wait until it returns.
    if (f.allDoneSent.exchange(1)) return false;
    f.oneDocumentGate = 0;
    callbackInt(callbacks().allDone, int(document));
    return true;
}

void dogAbort(uint32_t document) {
    // The scanner forgets the documents of the aborted run; a reset that fails (the scanner gone) is the
    // next start's to find.
    cqReset(0);
    cqStop();
    engineFlags().stopRequest = 1;
    // The all-done callback gets the number before the failed document: an abort at document 8
    // reports 7.
    processingWait(document - 1, true);
}

void waitProcessingDone(uint32_t document) {
    int sync = RSet.SyncStart;
    // SyncStart 2 waits in every hold mode and 1 only with HoldMode 0. Otherwise this returns at
    // once and sends no all-done.
    if (!(sync == 2 || (sync == 1 && RSet.HoldMode == 0))) return;
    processingWait(document, false);
}
