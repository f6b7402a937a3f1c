#include "allocator.h"
#include "sideRecord.h"
#include "traceLog.h"

#include "plat/clock.h"

#include <atomic>
#include <cstring>
#include "plat/undestroyed.h"

namespace {

struct SlotPool {
    Queue* pool = nullptr;
    std::atomic<int> poolSize{0};
    std::atomic<int> configured{4};
    std::atomic<int> inUse{0};
    std::atomic<SideRecord*> current[3] = {nullptr, nullptr, nullptr};
};

SlotPool& slots() {
    static plat::Undestroyed<SlotPool> s;
    return *s;
}

} // namespace

CQ_EXTERN_C CQ_EXPORT int cqBufferSlots(int count) {
    if (count < 4 || count > 500) return -1;
    slots().configured = count;
    return 1;
}

int slotPoolCreate() {
    SlotPool& s = slots();
    if (s.pool) return s.poolSize;
    s.pool = queueCreate(s.configured, sizeof(SideRecord));
    if (!s.pool) return -1;
    s.poolSize = s.configured.load();
    return s.poolSize;
}

int slotPoolDestroy() {
    SlotPool& s = slots();
    if (!s.pool) return -1;
    // Slots still taken (a run ended by the unload) give their images back first.
    for (int i = 0; i < s.poolSize; ++i) {
        QueueNode& n = s.pool->nodes[i];
        if (n.owner) continue;
        auto* slot = static_cast<SideRecord*>(n.data);
        slotFreeImage(slot);
        slotFreePlanes(slot);
        slotPlacementBufferRelease(slot);
    }
    queueDestroy(s.pool);
    s.pool = nullptr;
    s.poolSize = 0;
    s.inUse = 0;
    for (auto& c : s.current)
        c = nullptr;
    return 1;
}

int slotPoolSize() {
    return slots().poolSize;
}
int slotsConfigured() {
    return slots().configured;
}
int slotsInUse() {
    return slots().inUse;
}

bool slotsAvailable() {
    SlotPool& s = slots();
    int inUse = s.inUse;
    logPrintf("actualSlot: %d", inUse);
    // A count raised after the pool was made cannot give slots the pool does not have.
    int usable = s.configured < s.poolSize ? s.configured.load() : s.poolSize.load();
    return usable - inUse > 3;
}

SideRecord* slotAcquire(const SideRecord* record, bool (*stop)()) {
    SlotPool& s = slots();
    if (!s.pool || !record) return nullptr;
    logWrite(" M -- wait for free buffer slot");
    uint64_t t0 = plat::nowMs();
    QueueNode* node;
    while (!(node = queueTake(s.pool))) {
        if (stop && stop()) return nullptr;
        plat::sleepMs(40);
    }
    logPrintf(" M -- Waited %d ms for free buffer slot", int(plat::nowMs() - t0));
    auto* slot = static_cast<SideRecord*>(node->data);
    sideRecordCopyToSlot(slot, record);
    // The slot's descriptors name the slot's own texts, so set-up calls during the run change
    // only later documents.
    sideRecordPointTexts(slot);
    slot->slotNode = node;
    slot->transferBuffer = nullptr;
    for (auto& plane : slot->legacyPlanes) plane = nullptr;
    slot->complete = 0;
    slot->lastPacket = 0;
    slot->handedOn = 0;
    int n = ++s.inUse;
    logPrintf("actualSlot: %d", n);
    return slot;
}

void slotFreeImage(SideRecord* slot) {
    if (!slot || !slot->transferBuffer) return;
    Lfree(slot->transferBuffer);
    slot->transferBuffer = nullptr;
}

void slotFreePlanes(SideRecord* slot) {
    if (!slot) return;
    for (auto& plane : slot->legacyPlanes) {
        if (plane) freeCounted(plane);
        plane = nullptr;
    }

}

void slotRelease(SideRecord* slot) {
    if (!slot) return;
    logWrite("free1");
    slotFreeImage(slot);
    slotFreePlanes(slot);
    SlotPool& s = slots();
    // Once back in the pool the slot may be handed out at once: nothing of it is touched after that.
    QueueNode* node = slot->slotNode;
    slot->slotNode = nullptr;
    if (node) slotPlacementBufferRelease(slot); // a side record itself keeps its buffer
    if (node && s.pool) queuePut(node, s.pool);
    --s.inUse;
}

SideRecord* currentSlot(int position) {
    if (position < 0 || position > 2) return nullptr;
    return slots().current[position];
}

void setCurrentSlot(int position, SideRecord* slot) {
    if (position >= 0 && position <= 2) slots().current[position] = slot;
}
