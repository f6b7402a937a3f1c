/*
 * Builds and destroys side records and manages the lifetime of the placement buffers they share
 * with their slots. A record owns its buffer, while each slot copied from it adds a hold, counted
 * by buffer address. When a record outgrows its buffer or is destroyed, it gives the buffer up,
 * and the memory is freed at once or by the release of the last slot holding it. Every copy made
 * with sideRecordCopyToSlot() must therefore be matched by slotPlacementBufferRelease().
 */
#include "sideRecord.h"
#include "allocator.h"
#include "callbacks.h"
#include "imageFormats.h"
#include "nameFormat.h"
#include "outputStage.h"
#include "runRecords.h"
#include "settingsFile.h"
#include "sideGeometry.h"
#include "traceLog.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include "plat/undestroyed.h"

namespace {

// A side record's placement buffer is shared by every slot copied from it. When a growing geometry
// gives the record a new one, the old buffer stays until the last slot that points into it is released.
struct PlacementBuffers {
    // Guards both containers and also the change of a record's buffer pointer and size, so a slot
    // copied meanwhile gets a matching pair.
    std::mutex m;
    std::unordered_map<const uint8_t*, int> slotHolds; // slots that place into each buffer
    std::unordered_set<const uint8_t*> givenUp;         // buffers no record holds any more
};

PlacementBuffers& placementBuffers() {
    static plat::Undestroyed<PlacementBuffers> p;
    return *p;
}

// The record no longer holds buffer: freed now, or by the last slot that still holds it.
void placementBufferGiveUp(PlacementBuffers& p, uint8_t* buffer) {
    if (!buffer) return;
    // The caller holds p.m; otherwise the last slot could let go between this test and the insert,
    // and nobody would free the buffer.
    if (p.slotHolds.count(buffer))
        p.givenUp.insert(buffer);
    else
        Lfree(buffer);
}

void copyText(char* dest, size_t size, const char* text) {
    size_t n = text ? strnlen(text, size - 1) : 0;
    memcpy(dest, text, n);
    memset(dest + n, 0, size - n);
}

} // namespace

SideRecords& sideRecords() {
    static plat::Undestroyed<SideRecords> records;
    return *records;
}

// Gives null for an unknown id, and also for a known side whose record has not been made yet.
SideRecord* sideRecordById(int sideId) {
    SideRecords& s = sideRecords();
    switch (sideId) {
    case kSideFront:
        return s.front;
    case kSideFrontGreen:
        return s.frontGreen;
    case kSideBack:
        return s.back;
    default:
        return nullptr;
    }
}

// The descriptors point into the record itself, so a byte copy still refers to the source's texts
// until this is called on the copy.
void sideRecordPointTexts(SideRecord* r) {
    r->mainDescriptor.NamePattern = r->mainPattern;
    r->mainDescriptor.Folder = r->mainFolder;
    r->mainDescriptor.Path = r->mainPath;
    r->secondDescriptor.NamePattern = r->secondPattern;
    r->secondDescriptor.Folder = r->secondFolder;
    r->secondDescriptor.Path = r->secondPath;
}

bool sideEnsurePlacementBuffer(SideRecord* r) {
    int64_t needed = placementBufferBytes(*r);
    // A buffer that is large enough is kept, so it does not shrink when the geometry does.
    if (needed <= r->placementBufferSize && r->placementBuffer) return true;
    // Computed in 64 bits, then limited to what the int32_t size field can hold. The geometry set
    // by sideRecordCreate() gives (4328 + 100) x 854 = 3781512 bytes, unless the framed picture
    // needs more.
    int64_t size = std::max(int64_t(r->transferLines + 100) * r->columnHeight, needed);
    if (size <= 0 || size > int64_t(INT32_MAX)) {
        logPrintf("E\tsideEnsurePlacementBuffer(): geometry %d x %d refused", r->transferLines,
                  r->columnHeight);
        return false;
    }
    // Allocated before the old buffer is given up, so on failure the record keeps its old buffer
    // and size.
    auto* buffer = static_cast<uint8_t*>(Lmalloc(size_t(size)));
    if (!buffer) {
        logPrintf("E\tsideEnsurePlacementBuffer(): %lld bytes not available", (long long)size);
        return false;
    }
    PlacementBuffers& p = placementBuffers();
    std::lock_guard lock(p.m);
    placementBufferGiveUp(p, r->placementBuffer);
    r->placementBuffer = buffer;
    r->placementBufferSize = int32_t(size);
    return true;
}

// The slot's previous contents are overwritten, so an earlier hold must be released first or its
// count would never drop.
void sideRecordCopyToSlot(SideRecord* slot, const SideRecord* record) {
    PlacementBuffers& p = placementBuffers();
    std::lock_guard lock(p.m);
    std::memcpy(slot, record, sizeof *slot);
    if (slot->placementBuffer) ++p.slotHolds[slot->placementBuffer];
}

void slotPlacementBufferRelease(SideRecord* slot) {
    uint8_t* buffer = slot->placementBuffer;
    if (!buffer) return;
    // Cleared so that a second release of the same slot returns early instead of dropping another
    // slot's hold.
    slot->placementBuffer = nullptr;
    slot->image = nullptr;
    PlacementBuffers& p = placementBuffers();
    std::lock_guard lock(p.m);
    auto held = p.slotHolds.find(buffer);
    // With two slots on a buffer, the first release takes the count from 2 to 1 and stops here;
    // the second reaches 0 and goes on.
    if (held == p.slotHolds.end() || --held->second > 0) return;
    p.slotHolds.erase(held);
    // Freed only if the record has given the buffer up; otherwise the record still owns it. Both
    // entries are gone before the free, because a later allocation may return the same address.
    if (p.givenUp.erase(buffer)) Lfree(buffer);
}

SideRecord* sideRecordCreate(int16_t sideId, const char* pattern, int format, Queue* bucketPool) {
    SideRecord* r = allocSideRecord();
    if (!r) return nullptr;
    r->columnBytes = 854;
    r->maximumLines = 4328;
    r->transferLines = 4328;
    r->columnHeight = 854;
    r->lineOffset = r->pixelOffset = 0;
    r->reduction = 0;
    r->placementMode = 1;
    r->sideId = sideId;
    if (sideId == kSideBack) {
        r->flip = 0;
        r->rotation = 90;
    } else {
        r->flip = 1;
        r->rotation = 270;
    }
    // The size comes from the geometry fields, so they must be set before this call.
    if (!sideEnsurePlacementBuffer(r)) {
        sideRecordDestroy(r);
        return nullptr;
    }
    // The JPEG compressor is made by the JPEG glue on the side's first JPEG image.
    r->mainDescriptor.Quality = 70;

    copyText(r->mainPattern, sizeof r->mainPattern, nameFormatValid(pattern) ? pattern : "");
    r->mainDescriptor.Format = uint8_t(format);
    copyText(r->mainFolder, sizeof r->mainFolder, RSet.ImageDir);
    copyText(r->mainExtension, sizeof r->mainExtension, imageFormatExtension(format));
    sideRecordPointTexts(r);

    r->bucketPool = bucketPool;
    r->bucketQueue = queueCreate(0, 0);
    r->sideEvent = eventCreate();
    // Both are created before the test, and sideRecordDestroy() cleans up whichever of them
    // succeeded.
    if (!r->bucketQueue || !r->sideEvent) {
        sideRecordDestroy(r);
        return nullptr;
    }
    r->secondDescriptor.Format = 0;
    // An image binarised before any cqsBinarizationSetup takes the library's defaults: a zeroed
    // descriptor would threshold at 0 and whiten the whole picture.
    const int method = runRecords().binarizeMethod, parameter = runRecords().binarizeParameter;
    for (ImageDescriptor* d : {&r->mainDescriptor, &r->secondDescriptor}) {
        d->BinarizeMethod = method;
        d->BinarizeParameter = parameter;
    }

    // The record takes the callbacks registered at this moment.
    ImageCallbackSet cb = registeredImageCallbacks(sideId);
    r->scanned = cb.scanned;
    r->stored = cb.stored;
    r->secondScanned = cb.secondScanned;
    r->secondStored = cb.secondStored;

    setupSideGeometry(r);
    return r;
}

// Accepts null and also serves sideRecordCreate() for half-built records.
void sideRecordDestroy(SideRecord* r) {
    if (!r) return;
    outputStageRelease(r);
    queueDestroy(r->bucketQueue);
    handleClose(r->sideEvent);
    {
        // Given up rather than freed directly, since slots may still be placing data into it.
        PlacementBuffers& p = placementBuffers();
        std::lock_guard lock(p.m);
        placementBufferGiveUp(p, r->placementBuffer);
    }
    Lfree(r->transferBuffer);
    Lfree(r);
}
