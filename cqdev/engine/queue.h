// The library's one container: a mutex-guarded doubly linked queue of nodes. Created with nodes it is
// a pool whose nodes each own a slice of one data block; created empty it is a list.
#pragma once
#include <cstdint>

#include "plat/sync.h"

struct Queue;

struct QueueNode {
    QueueNode* next;
    QueueNode* prev;
    Queue* owner; // null while the node belongs to no queue
    void* data;
    uint32_t size;
};

struct Queue {
    QueueNode* head;
    QueueNode* tail;
    int32_t count;
    int32_t highWater;
    int32_t capacity;  // 0: no limit
    plat::Mutex mutex; // recursive: a node may be put back into the queue it is in
    void* dataBlock;
    QueueNode* nodes;
};

Queue* queueCreate(int nodeCount, uint32_t sliceSize);
int queueDestroy(Queue* q);
QueueNode* queueUnlink(QueueNode* node);
QueueNode* queueTake(Queue* q);
int queuePut(QueueNode* node, Queue* target);

// A list of heap payloads (allocated with Lmalloc) on a pool of free nodes and a used list.
struct ObjectList {
    uint32_t magic;
    int32_t capacity;
    Queue* freeNodes;
    Queue* used;
};

constexpr uint32_t kObjectListMagic = 424242;

int listInit(ObjectList* list, int capacity);
// Frees the remaining payloads and both queues; the record can be initialised again.
void listDestroy(ObjectList* list);
bool listIsValid(const ObjectList* list);
int listAdd(ObjectList* list, void* payload);
int listRemove(ObjectList* list, void* payload);
int listCount(const ObjectList* list);
void* listFirst(const ObjectList* list);
void* listNext(const ObjectList* list, const void* payload);
void* listPrev(const ObjectList* list, const void* payload);
