/*
 * Exercises a linked queue of nodes and an object list of fixed capacity. A node belongs to one
 * queue at a time: queuePut unlinks it from its owner and appends it to the tail of the target,
 * and queueTake hands out a node without an owner. The concurrent test sends nodes from a shared
 * pool through a list per thread and back, then compares the counters with the links. The object
 * list holds pointers instead, and frees the objects it removes or still has when destroyed.
 */
#include "queue.h"
#include "allocator.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

TEST(Queue, EmptyListTakesNothing) {
    Queue* q = queueCreate(0, 36);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->count, 0);
    EXPECT_EQ(q->head, nullptr);
    EXPECT_EQ(queueTake(q), nullptr);
    EXPECT_EQ(queueDestroy(q), 1);
    EXPECT_EQ(queueDestroy(nullptr), 0);
}

TEST(Queue, PoolSlicesAndHighWaterMark) {
    Queue* pool = queueCreate(3, 36);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->count, 3);
    EXPECT_EQ(pool->highWater, 3);
    std::vector<QueueNode*> taken;
    while (QueueNode* n = queueTake(pool))
        taken.push_back(n);
    ASSERT_EQ(taken.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(taken[i]->size, 36u);
        EXPECT_EQ(taken[i]->owner, nullptr);
        // The payloads are slices of one block in queue order: offsets 0, 36 and 72.
        EXPECT_EQ(static_cast<char*>(taken[i]->data) - static_cast<char*>(taken[0]->data), ptrdiff_t(36 * i));
    }
    EXPECT_EQ(pool->count, 0);
    for (QueueNode* n : taken)
        queuePut(n, pool);
    EXPECT_EQ(pool->count, 3);
    // Counting back up to 3 does not pass the old peak, so the mark stays where it was.
    EXPECT_EQ(pool->highWater, 3);
    EXPECT_EQ(pool->head, taken[0]);
    EXPECT_EQ(pool->tail, taken[2]);
    queueDestroy(pool);

    Queue* bare = queueCreate(2, 0);
    EXPECT_EQ(bare->head->data, nullptr);
    EXPECT_EQ(bare->head->size, 0u);
    queueDestroy(bare);
}

TEST(Queue, PutMovesANodeBetweenQueues) {
    Queue* a = queueCreate(3, 8);
    Queue* b = queueCreate(0, 0);
    QueueNode* middle = a->head->next;
    EXPECT_EQ(queuePut(middle, b), 1);
    EXPECT_EQ(a->count, 2);
    EXPECT_EQ(a->head->next, a->tail) << "the neighbours are linked together";
    EXPECT_EQ(a->tail->prev, a->head);
    EXPECT_EQ(middle->owner, b);
    EXPECT_EQ(b->head, middle);
    EXPECT_EQ(b->highWater, 1);
    EXPECT_EQ(queuePut(nullptr, b), -1);
    queueDestroy(b);
    queueDestroy(a);
}

TEST(Queue, PutIntoItsOwnQueueMovesItToTheTail) {
    Queue* q = queueCreate(3, 4);
    QueueNode* first = q->head;
    // The result is the count after the move: the node leaves and comes back, so 3 and not 4.
    EXPECT_EQ(queuePut(first, q), 3); // the queue's mutex is taken twice by the same thread
    EXPECT_EQ(q->tail, first);
    EXPECT_EQ(q->count, 3);
    EXPECT_EQ(q->head->prev, nullptr);
    queueDestroy(q);
}

TEST(Queue, FullCapacityLeavesTheNodeWhereItWas) {
    Queue* a = queueCreate(2, 0);
    Queue* b = queueCreate(0, 0);
    // Set by hand to leave room for one node. The second put must be refused with -2 before the
    // node is unlinked, or it would end up in neither queue.
    b->capacity = 1;
    EXPECT_EQ(queuePut(a->head, b), 1);
    QueueNode* n = a->head;
    EXPECT_EQ(queuePut(n, b), -2);
    EXPECT_EQ(n->owner, a);
    EXPECT_EQ(a->count, 1);
    queueDestroy(b);
    queueDestroy(a);
}

TEST(Queue, UnlinkWithoutOwner) {
    QueueNode loose{};
    EXPECT_EQ(queueUnlink(&loose), nullptr);
    EXPECT_EQ(queueUnlink(nullptr), nullptr);
}

// Several threads cycle nodes pool -> their own list -> pool; nothing is lost or duplicated.
TEST(Queue, ConcurrentMovesKeepTheCounts) {
    constexpr int kThreads = 4, kNodes = 16, kRounds = 20000;
    Queue* pool = queueCreate(kNodes, 16);
    std::vector<Queue*> lists;
    for (int i = 0; i < kThreads; ++i)
        lists.push_back(queueCreate(0, 0));
    std::atomic<int> misses{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                QueueNode* n = queueTake(pool);
                if (!n) {
                    ++misses;
                    continue;
                }
                queuePut(n, lists[size_t(t)]);
                QueueNode* back = queueTake(lists[size_t(t)]);
                // No other thread touches this list, so the node just put is the one that comes
                // back. A failing ASSERT_EQ returns from the lambda alone, and the other threads
                // run on.
                ASSERT_EQ(back, n);
                queuePut(back, pool);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(pool->count, kNodes);
    int linked = 0;
    // Walks the links as well, since a lost or doubled node could leave the counter right. The
    // threads are joined by now, so no lock is needed.
    for (QueueNode* n = pool->head; n; n = n->next)
        ++linked;
    EXPECT_EQ(linked, kNodes);
    for (Queue* l : lists) {
        EXPECT_EQ(l->count, 0);
        queueDestroy(l);
    }
    queueDestroy(pool);
}

// The list frees what it holds, so objects that go into it must come from Lmalloc; a local
// variable could not be handed over.
void* payload(int v) {
    int* p = static_cast<int*>(Lmalloc(sizeof(int)));
    *p = v;
    return p;
}

TEST(ObjectList, AddWalkRemove) {
    ObjectList list{};
    EXPECT_EQ(listInit(nullptr, 3), -1);
    EXPECT_FALSE(listIsValid(&list));
    ASSERT_EQ(listInit(&list, 3), 1);
    EXPECT_EQ(listInit(&list, 10), 0) << "already initialised";
    EXPECT_EQ(list.capacity, 3);
    void* a = payload(1);
    void* b = payload(2);
    void* c = payload(3);
    EXPECT_EQ(listAdd(&list, a), 1);
    EXPECT_EQ(listAdd(&list, b), 2);
    EXPECT_EQ(listAdd(&list, c), 3);
    void* d = payload(4);
    EXPECT_EQ(listAdd(&list, d), -1) << "full";
    // A refused object stays with the caller, who has to free it.
    Lfree(d);
    EXPECT_EQ(listFirst(&list), a);
    EXPECT_EQ(listNext(&list, a), b);
    EXPECT_EQ(listNext(&list, c), nullptr);
    EXPECT_EQ(listPrev(&list, a), nullptr);
    EXPECT_EQ(listPrev(&list, c), b);
    // A local that was never added: listRemove has to return 0 without freeing it.
    int absent = 0;
    EXPECT_EQ(listNext(&list, &absent), nullptr);
    EXPECT_EQ(listPrev(&list, &absent), nullptr);
    EXPECT_EQ(listRemove(&list, &absent), 0);
    EXPECT_EQ(listRemove(&list, b), 1); // frees b
    EXPECT_EQ(listCount(&list), 2);
    EXPECT_EQ(listNext(&list, a), c);
    void* e = payload(5);
    EXPECT_EQ(listAdd(&list, e), 3) << "a freed node is used again";
    listDestroy(&list); // frees a, c and e
    EXPECT_FALSE(listIsValid(&list));
    EXPECT_EQ(listCount(&list), 0);
}

TEST(ObjectList, DefaultCapacity) {
    ObjectList list{};
    // A capacity of 0 asks for the default, 64 objects.
    ASSERT_EQ(listInit(&list, 0), 1);
    EXPECT_EQ(list.capacity, 64);
    listDestroy(&list);
}

} // namespace
