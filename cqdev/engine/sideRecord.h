// Side records, buffer slots and image buckets.
#pragma once
#include <atomic>
#include <cstdint>
#include <type_traits>

#include "cqcallbacks.h"
#include "queue.h"
#include "threads.h"

struct SideRecord;
// Places one bucket of raw data; 0 while the data lies within the bytes to skip, else 1.
using PlacementRoutine = int (*)(SideRecord* record, const uint8_t* data, uint32_t bytes);

enum SideId : int16_t { kSideFrontGreen = 1, kSideBack = 2, kSideFront = 4 };

// Folders, name patterns and paths as long as a Linux path (4095 characters and the zero).
constexpr int kPatternSize = 4096;
constexpr int kFolderSize = 4096;
constexpr int kExtensionSize = 16;
constexpr int kPathSize = 4096;

struct SideRecord {
    int16_t sideId;
    int16_t planeIndex; // 0 front, 1 back (2 back in the legacy image mode)
    int16_t previewFlag;
    int16_t columnBytes;
    int16_t maximumLines;
    int16_t linesAfterCut;
    int16_t inOffset;
    int16_t scanResolution;
    Queue* bucketQueue;  // the side's own list of buckets
    Queue* bucketPool;   // shared by every side
    QueueNode* slotNode; // in a buffer slot: the pool node that carries it
    EngineEvent* sideEvent;
    EngineThread* processingThread;
    int32_t transferLines;
    int32_t placedWidth;
    int32_t columnHeight;
    int32_t outputHeight;
    int32_t lineOffset;
    int32_t pixelOffset;
    int32_t flip;
    int32_t rotation;
    int32_t placementMode;
    int32_t reduction;
    uint8_t* placementBuffer;
    uint8_t* image;
    void* jpegCompressor;
    uint32_t secondWidth;
    uint32_t secondHeight;
    char secondPattern[kPatternSize];
    char secondFolder[kFolderSize];
    char secondExtension[kExtensionSize];
    char secondPath[kPathSize];
    CqImageFn secondScanned;
    CqImageFn secondStored;
    int32_t secondAutoExtension;
    ImageDescriptor secondDescriptor;
    int16_t secondKind;
    PlacementRoutine placement;
    uint8_t* placementWrite;
    uint8_t* placementStart;
    // Work fields of the placement routines: the first scan line of a pair whose second line is still to
    // come (2:1 variants), and whether computeSideOffsets found the picture inside its buffer.
    const uint8_t* placementPending;
    int32_t placementFits;
    uint8_t* transferBuffer;
    uint8_t* legacyPlanes[3];
    int32_t placementRefused; // the refusal of this document's placement is in the trace log
    int32_t handedOn;         // a bucket of the slot went to its processing thread, which releases it
    uint32_t bytesToPlace;
    uint32_t bytesPlaced;
    uint32_t bytesToSkip;
    int32_t complete;
    int32_t lastPacket;
    int32_t placementBufferSize;
    int32_t transferBlock;
    char mainPattern[kPatternSize];
    char mainFolder[kFolderSize];
    char mainExtension[kExtensionSize];
    char mainPath[kPathSize];
    CqImageFn scanned;
    CqImageFn stored;
    int32_t mainAutoExtension;
    ImageDescriptor mainDescriptor;
};

static_assert(std::is_trivially_copyable_v<SideRecord>, "a buffer slot is a byte copy of its side record");

// Points the descriptors' pattern, folder and path at the record's own text fields.
void sideRecordPointTexts(SideRecord* record);
// Allocates the placement buffer for the record's geometry, (transfer lines + 100) x column height and
// at least the picture with its frame (placementBufferBytes), when the present one is smaller; false when
// memory runs out.
bool sideEnsurePlacementBuffer(SideRecord* record);
// Fills a slot with a copy of the record; the slot holds the record's placement buffer until
// slotPlacementBufferRelease, so a geometry that grows meanwhile cannot free it under the slot.
void sideRecordCopyToSlot(SideRecord* slot, const SideRecord* record);
void slotPlacementBufferRelease(SideRecord* slot);
SideRecord* sideRecordCreate(int16_t sideId, const char* pattern, int format, Queue* bucketPool);
void sideRecordDestroy(SideRecord* record);

// The three side records made by the first cqInit (null before).
struct SideRecords {
    SideRecord* front = nullptr;
    SideRecord* frontGreen = nullptr;
    SideRecord* back = nullptr;
};
SideRecords& sideRecords();
SideRecord* sideRecordById(int sideId);

// Image buckets.
enum BucketCode : uint32_t {
    kBucketNewDocument = 64,
    kBucketMoreData = 128,
    kBucketStop = 0x10000,
    kLegacyNewDocument = 0x40,
    kLegacyInputComplete = 0x400,
    kLegacyFindEnd = 0x800,
    kLegacyMark = 0x300,
};

struct ImageBucket {
    uint32_t code;
    uint8_t* data;
    uint32_t bytes;
    SideRecord* slot;
    uint32_t linesPerPlane;
};

constexpr int kBucketPoolSize = 500;
constexpr uint32_t kBucketSliceSize = 36 > sizeof(ImageBucket) ? 36 : sizeof(ImageBucket);
static_assert(kBucketSliceSize >= sizeof(ImageBucket));

// Buffer slots.
int slotPoolCreate();
int slotPoolDestroy();
int slotPoolSize();
int slotsConfigured();
int slotsInUse();
bool slotsAvailable();
// The next free slot, a copy of the record; waits for one in 40 ms steps, or until stop() answers true
// (then null).
SideRecord* slotAcquire(const SideRecord* record, bool (*stop)() = nullptr);
void slotFreeImage(SideRecord* slot);
// The legacy image mode's colour planes still held by the slot (a side whose transfer ended early).
void slotFreePlanes(SideRecord* slot);
void slotRelease(SideRecord* slotOrRecord);

// The latest slot taken for each side by plane position: 0 front, 2 back.
SideRecord* currentSlot(int position);
void setCurrentSlot(int position, SideRecord* slot);
