/*
 * Tests the record kept for each scanned side and the fixed pool of slots that carry copies of it
 * through processing. A side record is created with its defaults and a placement buffer;
 * slotAcquire copies it into a free slot, the slot takes an image, and slotRelease returns it. The
 * slot pool, the configured slot count and RSet are process-wide, so the fixture sets or restores
 * them around each test. In these tests slots go back before the side record they were copied from
 * is destroyed.
 */
#include "sideRecord.h"
#include "allocator.h"
#include "settingsFile.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "plat/clock.h"

namespace {

class SideRecords : public ::testing::Test {
  protected:
    // ImageDir is set before any record exists because sideRecordCreate copies it into the
    // record's folder field. The assertion keeps a test body from running without a bucket pool.
    void SetUp() override {
        RSet = RSetRecord{};
        strcpy(RSet.ImageDir, "/data/img");
        pool = queueCreate(kBucketPoolSize, kBucketSliceSize);
        ASSERT_NE(pool, nullptr);
    }
    // The slot pool is destroyed whether or not the test made one; without one the call just
    // returns -1. The count goes back to 4 for the next test, and the bucket pool goes last
    // because the records refer to it.
    void TearDown() override {
        slotPoolDestroy();
        cqBufferSlots(4);
        queueDestroy(pool);
    }
    Queue* pool = nullptr;
};

// Both front sides share flip 1 and rotation 270, while the back has flip 0 and rotation 90. The
// remaining values must be the same for all three sides.
TEST_F(SideRecords, Defaults) {
    const struct {
        int16_t id;
        const char* pattern;
        int flip, rotation;
    } cases[] = {
        {kSideFrontGreen, "fg%04d", 1, 270}, {kSideBack, "ba%04d", 0, 90}, {kSideFront, "fr%04d", 1, 270}};
    for (const auto& c : cases) {
        SideRecord* r = sideRecordCreate(c.id, c.pattern, CQ_FORMAT_BMP, pool);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->sideId, c.id);
        EXPECT_EQ(r->flip, c.flip);
        EXPECT_EQ(r->rotation, c.rotation);
        EXPECT_EQ(r->columnBytes, 854);
        EXPECT_EQ(r->maximumLines, 4328);
        EXPECT_EQ(r->transferLines, 4328);
        EXPECT_EQ(r->columnHeight, 854);
        EXPECT_EQ(r->placementMode, 1);
        EXPECT_EQ(r->reduction, 0);
        // The buffer covers 100 lines more than the transfer: 4428 times 854 is 3781512 bytes.
        EXPECT_EQ(r->placementBufferSize, (4328 + 100) * 854);
        EXPECT_NE(r->placementBuffer, nullptr);
        EXPECT_EQ(r->mainDescriptor.Quality, 70);
        EXPECT_EQ(r->mainDescriptor.Format, CQ_FORMAT_BMP);
        EXPECT_EQ(r->secondDescriptor.Format, 0);
        EXPECT_EQ(r->mainAutoExtension, 1);
        EXPECT_EQ(r->secondAutoExtension, 1);
        EXPECT_STREQ(r->mainPattern, c.pattern);
        EXPECT_STREQ(r->mainFolder, "/data/img");
        EXPECT_STREQ(r->mainExtension, "BMP");
        // These compare addresses, not text: the descriptor must point into the arrays of its own
        // record.
        EXPECT_EQ(r->mainDescriptor.NamePattern, r->mainPattern);
        EXPECT_EQ(r->mainDescriptor.Folder, r->mainFolder);
        EXPECT_EQ(r->bucketPool, pool);
        EXPECT_EQ(r->bucketQueue->count, 0);
        EXPECT_EQ(eventWait(r->sideEvent, 0), 0);
        // The block is the largest whole number of columns that fits in 65536 bytes: 76 columns of
        // 854 bytes, or 64904. A column is thus not split between two blocks.
        EXPECT_EQ(r->transferBlock, 65536 / 854 * 854);
        sideRecordDestroy(r);
    }
}

// The buffer only grows. Callers change the geometry fields first and then ask for the buffer, and
// they must take the pointer again afterwards because growing may move it.
TEST_F(SideRecords, PlacementBufferFollowsALargerGeometry) {
    SideRecord* r = sideRecordCreate(kSideFront, "fr%04d", CQ_FORMAT_BMP, pool);
    uint8_t* before = r->placementBuffer;
    r->columnHeight = 900;
    ASSERT_TRUE(sideEnsurePlacementBuffer(r));
    EXPECT_EQ(r->placementBufferSize, (4328 + 100) * 900);
    EXPECT_NE(r->placementBuffer, before);
    uint8_t* grown = r->placementBuffer;
    r->columnHeight = 400;
    ASSERT_TRUE(sideEnsurePlacementBuffer(r));
    EXPECT_EQ(r->placementBuffer, grown) << "a smaller geometry keeps the buffer";
    // The product is about 4 * 10^12 bytes, far beyond 32 bits. The call must refuse it and leave
    // the old buffer in place, not wrap to a small size and report success.
    r->transferLines = 2000000;
    r->columnHeight = 2000000;
    EXPECT_FALSE(sideEnsurePlacementBuffer(r)) << "an absurd geometry is refused";
    EXPECT_EQ(r->placementBuffer, grown);
    sideRecordDestroy(r);
}

// The accepted range is 4 to 500, with both ends tried below and the values just outside them in
// the list. A refused count leaves the configured one as it was.
TEST_F(SideRecords, SlotCountRange) {
    for (int bad : {3, 501, 0, -4})
        EXPECT_EQ(cqBufferSlots(bad), -1) << bad;
    EXPECT_EQ(slotsConfigured(), 4);
    EXPECT_EQ(cqBufferSlots(500), 1);
    EXPECT_EQ(cqBufferSlots(4), 1);
}

// Slots count as available only while more than 3 are free, so in a pool of 4 a single taken slot
// is enough to say no.
TEST_F(SideRecords, AvailabilityAgainstThePoolThatExists) {
    ASSERT_EQ(slotPoolCreate(), 4);
    EXPECT_TRUE(slotsAvailable()); // 4 - 0 > 3
    SideRecord* r = sideRecordCreate(kSideFront, "fr%04d", CQ_FORMAT_BMP, pool);
    SideRecord* slot = slotAcquire(r);
    EXPECT_FALSE(slotsAvailable()); // 4 - 1
    // The new count is accepted but does not enlarge the existing pool. Computed with 10 the
    // answer would be 10 - 1 > 3, which is wrong for a pool that still has 4 slots.
    EXPECT_EQ(cqBufferSlots(10), 1);
    EXPECT_FALSE(slotsAvailable()) << "a count raised after the pool was made gives no slots it lacks";
    slotRelease(slot);
    sideRecordDestroy(r);
}

// A slot must keep the names and quality that held when it was taken, even if the side is set up
// anew while the image is still being processed.
TEST_F(SideRecords, SlotCopiesAreIndependentOfLaterSetUp) {
    ASSERT_EQ(slotPoolCreate(), 4);
    SideRecord* r = sideRecordCreate(kSideFront, "fr%04d", CQ_FORMAT_BMP, pool);
    SideRecord* slot = slotAcquire(r);
    ASSERT_NE(slot, nullptr);
    strcpy(r->mainPattern, "new%04d");
    strcpy(r->mainFolder, "/elsewhere");
    r->mainDescriptor.Quality = 20;
    EXPECT_STREQ(slot->mainDescriptor.NamePattern, "fr%04d");
    EXPECT_STREQ(slot->mainDescriptor.Folder, "/data/img");
    // A plain copy of the record would leave these pointers aimed at the side record's arrays.
    // They must be redirected to the slot's own, or the later strcpy calls would show through.
    EXPECT_EQ(slot->mainDescriptor.Path, slot->mainPath);
    EXPECT_EQ(slot->secondDescriptor.NamePattern, slot->secondPattern);
    EXPECT_EQ(slot->mainDescriptor.Quality, 70);
    EXPECT_EQ(slot->placementBuffer, r->placementBuffer) << "the placement buffer is shared";
    EXPECT_NE(slot->slotNode, nullptr);
    slotRelease(slot);
    sideRecordDestroy(r);
}

// Freeing is allowed on a slot without an image and on a null pointer. After a real free the
// pointer is null, so a second call does no harm.
TEST_F(SideRecords, FreeImage) {
    ASSERT_EQ(slotPoolCreate(), 4);
    SideRecord* r = sideRecordCreate(kSideBack, "ba%04d", CQ_FORMAT_BMP, pool);
    SideRecord* slot = slotAcquire(r);
    slotFreeImage(slot); // no transfer buffer: nothing happens
    // The image comes from Lmalloc because the slot code frees it itself and needs memory from the
    // matching allocator.
    slot->transferBuffer = static_cast<uint8_t*>(Lmalloc(100));
    slotFreeImage(slot);
    EXPECT_EQ(slot->transferBuffer, nullptr);
    slotFreeImage(nullptr);
    slotRelease(slot);
    sideRecordDestroy(r);
}

// A run ended by the unload leaves slots taken: the pool's end gives their images back (the leak
// checker of the sanitizer build reports it otherwise).
TEST_F(SideRecords, DestroyingThePoolFreesTheImagesOfTakenSlots) {
    ASSERT_EQ(slotPoolCreate(), 4);
    SideRecord* r = sideRecordCreate(kSideFront, "fr%04d", CQ_FORMAT_BMP, pool);
    SideRecord* taken = slotAcquire(r);
    ASSERT_NE(taken, nullptr);
    taken->transferBuffer = static_cast<uint8_t*>(Lmalloc(1000));
    // A second slot is taken and released so that the pool is destroyed with both kinds present,
    // one holding an image and one already returned.
    SideRecord* released = slotAcquire(r);
    slotRelease(released);
    EXPECT_EQ(slotPoolDestroy(), 1);
    EXPECT_EQ(slotPoolDestroy(), -1) << "once only";
    sideRecordDestroy(r);
}

// The scan thread takes a slot per side and document; each processing thread releases its previous
// slot when its next document begins, the first release being the side record itself.
TEST_F(SideRecords, AccountingWithTwoProcessingThreads) {
    ASSERT_EQ(slotPoolCreate(), 4);
    SideRecord* front = sideRecordCreate(kSideFront, "fr%04d", CQ_FORMAT_BMP, pool);
    SideRecord* back = sideRecordCreate(kSideBack, "ba%04d", CQ_FORMAT_BMP, pool);
    // Starts with the side records themselves, so the first release by each thread is handed
    // something that is not a slot.
    SideRecord* previous[2] = {front, back};

    // Each round adds 2 to the count and takes 2 away. In round one the side records are released,
    // so the count is back at 0 although two slots are still held. From round two on, the four
    // slots are all held for a moment: two previous and two new.
    for (int document = 1; document <= 3; ++document) {
        // From the second document on, two slots are held as the sides' previous ones.
        EXPECT_EQ(slotsInUse(), 0) << document;
        EXPECT_TRUE(slotsAvailable()) << document;
        SideRecord* f = slotAcquire(front);
        SideRecord* b = slotAcquire(back);
        EXPECT_EQ(slotsInUse(), 2);
        EXPECT_FALSE(slotsAvailable());
        std::thread tf([&] {
            slotRelease(previous[0]);
            previous[0] = f;
        });
        std::thread tb([&] {
            slotRelease(previous[1]);
            previous[1] = b;
        });
        // Both threads are joined before the next round, so the counts are read while nobody
        // changes them.
        tf.join();
        tb.join();
    }
    slotRelease(previous[0]);
    slotRelease(previous[1]);
    // Six slots were acquired and eight releases made, two of them for side records, so the count
    // ends at -2.
    EXPECT_EQ(slotsInUse(), -2) << "the first releases lowered the count without a slot";
    sideRecordDestroy(front);
    sideRecordDestroy(back);
}

// Covers the two ways out of a wait on an exhausted pool: another thread releases a slot, or the
// stop callback returns true.
TEST_F(SideRecords, BlockedAcquireResumesAfterARelease) {
    plat::setTimeScale(20);
    ASSERT_EQ(slotPoolCreate(), 4);
    SideRecord* r = sideRecordCreate(kSideFront, "fr%04d", CQ_FORMAT_BMP, pool);
    std::vector<SideRecord*> held;
    for (int i = 0; i < 4; ++i)
        held.push_back(slotAcquire(r));
    std::atomic<SideRecord*> got{nullptr};
    std::thread waiter([&] { got = slotAcquire(r); });
    plat::sleepMs(200);
    EXPECT_EQ(got.load(), nullptr);
    slotRelease(held.back());
    waiter.join();
    // The other three slots are still held, so the waiter can only have received this one.
    EXPECT_EQ(got.load(), held.back()) << "the released slot is handed out again";
    held.back() = got;
    for (SideRecord* s : held)
        slotRelease(s);
    // Static storage lets the lambda below read the flag without capturing it.
    static std::atomic<bool> stop{false};
    for (int i = 0; i < 4; ++i)
        held[size_t(i)] = slotAcquire(r);
    stop = true;
    // All four slots are taken again and nobody releases one, so without the callback this call
    // would never return. A null result means stopped, and callers must test for it.
    EXPECT_EQ(slotAcquire(r, [] { return stop.load(); }), nullptr) << "a stop ends the wait";
    for (SideRecord* s : held)
        slotRelease(s);
    sideRecordDestroy(r);
    plat::setTimeScale(1);
}

} // namespace
