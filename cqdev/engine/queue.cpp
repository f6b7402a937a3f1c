/*
 * Keeps doubly linked queues whose nodes move from one to another instead of being allocated for
 * each item, and builds an object list from a free queue and a used queue. A node's owner names
 * the queue it is linked in, and so the mutex that guards its links. The object list takes over
 * its payloads and frees them on removal or destruction.
 */
#include "queue.h"
#include "allocator.h"

#include <cstring>
#include <mutex>
#include <new>

Queue* queueCreate(int nodeCount, uint32_t sliceSize) {
    if (nodeCount < 0) return nullptr;
    void* mem = Lmalloc(sizeof(Queue));
    if (!mem) return nullptr;
    // Lmalloc gives raw memory, so the queue and its mutex are constructed in place; queueDestroy
    // calls the destructor by hand to match.
    Queue* q = new (mem) Queue{};
    if (nodeCount == 0) return q;

    q->nodes = static_cast<QueueNode*>(Lmalloc(sizeof(QueueNode) * size_t(nodeCount)));
    if (sliceSize) q->dataBlock = Lmalloc(size_t(sliceSize) * size_t(nodeCount));
    if (!q->nodes || (sliceSize && !q->dataBlock)) {
        queueDestroy(q);
        return nullptr;
    }
    for (int i = 0; i < nodeCount; ++i) {
        QueueNode& n = q->nodes[i];
        n.next = i + 1 < nodeCount ? &q->nodes[i + 1] : nullptr;
        n.prev = i > 0 ? &q->nodes[i - 1] : nullptr;
        n.owner = q;
        // Each node gets its own slice of the one block: with slices of 100 bytes, node 2 starts
        // at byte 200.
        n.data = sliceSize ? static_cast<char*>(q->dataBlock) + size_t(i) * sliceSize : nullptr;
        n.size = sliceSize;
    }
    q->head = &q->nodes[0];
    q->tail = &q->nodes[nodeCount - 1];
    q->count = q->highWater = nodeCount;
    return q;
}

// Frees the nodes this queue was created with, wherever they are linked by now. Queues that still
// hold such nodes must not be used afterwards.
int queueDestroy(Queue* q) {
    if (!q) return 0;
    Lfree(q->dataBlock);
    Lfree(q->nodes);
    q->~Queue();
    Lfree(q);
    return 1;
}

// Takes no lock itself: the caller must hold the owner's mutex, as queueTake and queuePut do.
QueueNode* queueUnlink(QueueNode* node) {
    if (!node || !node->owner) return nullptr;
    Queue* q = node->owner;
    if (node->prev)
        node->prev->next = node->next;
    else
        q->head = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        q->tail = node->prev;
    --q->count;
    node->owner = nullptr;
    node->next = node->prev = nullptr;
    return node;
}

QueueNode* queueTake(Queue* q) {
    if (!q) return nullptr;
    std::lock_guard lock(q->mutex);
    return q->head ? queueUnlink(q->head) : nullptr;
}

// Appends the node at the target's tail and returns the new count, or a negative value with the
// node left where it was.
int queuePut(QueueNode* node, Queue* target) {
    if (!node || !target) return -1;
    // Target first, then the node's present owner (the same mutex again when they are one queue).
    std::lock_guard lock(target->mutex);
    // A capacity of 0 means no limit. A node already in the target may move to the tail even when
    // the queue is full, as the count does not grow.
    if (target->capacity > 0 && target->count >= target->capacity && node->owner != target) return -2;
    // The owner can change until its mutex is held; retake until it is stable.
    for (;;) {
        Queue* source = node->owner;
        if (!source) break;
        std::lock_guard sourceLock(source->mutex);
        if (node->owner != source) continue;
        queueUnlink(node);
        break;
    }
    node->prev = target->tail;
    node->next = nullptr;
    if (target->tail)
        target->tail->next = node;
    else
        target->head = node;
    target->tail = node;
    node->owner = target;
    if (++target->count > target->highWater) target->highWater = target->count;
    return target->count;
}

// Returns 1 for a new list and 0 for one already set up, which is left untouched. The capacity is
// final: listAdd fails once the free nodes are used up. The magic is set last, so a failed set-up
// leaves the list invalid.
int listInit(ObjectList* list, int capacity) {
    if (!list) return -1;
    if (list->magic == kObjectListMagic) return 0;
    if (capacity < 1) capacity = 64;
    Queue* freeNodes = queueCreate(capacity, 0);
    Queue* used = queueCreate(0, 0);
    if (!freeNodes || !used) {
        queueDestroy(freeNodes);
        queueDestroy(used);
        return -1;
    }
    list->capacity = capacity;
    list->freeNodes = freeNodes;
    list->used = used;
    list->magic = kObjectListMagic;
    return 1;
}

void listDestroy(ObjectList* list) {
    if (!listIsValid(list)) return;
    // Payloads go first, while the nodes that lead to them still exist. They must be memory that
    // Lfree accepts.
    for (QueueNode* n = list->used->head; n; n = n->next)
        Lfree(n->data);
    queueDestroy(list->freeNodes);
    queueDestroy(list->used);
    *list = ObjectList{};
}

bool listIsValid(const ObjectList* list) {
    return list && list->magic == kObjectListMagic;
}

// On -1 the payload has not been taken over and still belongs to the caller.
int listAdd(ObjectList* list, void* payload) {
    if (!listIsValid(list)) return -1;
    QueueNode* n = queueTake(list->freeNodes);
    if (!n) return -1;
    if (n->data) Lfree(n->data);
    n->data = payload;
    return queuePut(n, list->used);
}

namespace {
QueueNode* findUsed(const ObjectList* list, const void* payload) {
    if (!listIsValid(list) || !payload) return nullptr;
    for (QueueNode* n = list->used->head; n; n = n->next)
        if (n->data == payload) return n;
    return nullptr;
}
} // namespace

// Finds the payload by its address and frees it, so the pointer is dead after a return of 1; on 0
// nothing was freed.
int listRemove(ObjectList* list, void* payload) {
    QueueNode* n = findUsed(list, payload);
    if (!n) return 0;
    queuePut(n, list->freeNodes);
    Lfree(payload);
    n->data = nullptr;
    return 1;
}

int listCount(const ObjectList* list) {
    return listIsValid(list) ? list->used->count : 0;
}

void* listFirst(const ObjectList* list) {
    if (!listIsValid(list) || !list->used->head) return nullptr;
    return list->used->head->data;
}

// Searches from the head on each call. Fetch the next payload before removing the present one,
// since a removed payload is no longer found and gives null.
void* listNext(const ObjectList* list, const void* payload) {
    QueueNode* n = findUsed(list, payload);
    return n && n->next ? n->next->data : nullptr;
}

void* listPrev(const ObjectList* list, const void* payload) {
    QueueNode* n = findUsed(list, payload);
    return n && n->prev ? n->prev->data : nullptr;
}
