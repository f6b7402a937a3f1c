// The list of documents in flight between the scan thread and the processing threads.
#pragma once
#include <cstdint>

#include "cqrecords.h"
#include "plat/sync.h"

struct DogRecord {
    uint32_t document;
    uint32_t pending; // sides still pending: 1 front, 4 and 8 back
    uint32_t zero;
    DocumentRecord record;
};

constexpr int kDogRecords = 30;
constexpr int kScanSetHead = 108; // bytes of the scan parameters a document record starts from

// Guards the list and the document records; recursive, so a thread that holds it may call any
// operation below (every operation takes it).
plat::Mutex& docMutex();

int dogListCreate(int records = kDogRecords);
int dogListDestroy();
// Null when every record is in use. Only the sides with a processing thread can be pending.
DogRecord* dogQueue(uint32_t document, uint32_t pending);
DogRecord* dogRelease(uint32_t document);
DogRecord* dogFind(uint32_t document);
// -2 absent, 256 sides still pending, else the record's position in the list (0 = oldest).
int dogClearSides(uint32_t document, uint32_t bits);
void dogReleaseAll();
int dogCount();
// The bits a processing thread of a side clears: 1 front, 2 front green, 12 back.
uint32_t sideBits(int sideId);

// Fills a queued document's record: bytes 4-107 of the scan parameters, the code line twice (cut
// to 79 and 255 characters), and no image descriptors yet.
void dogFillRecord(DogRecord* dog, const uint8_t* scanSet, const char* codeLine);

// Calls the all-done callback with the document number unless this run sent it already.
bool allDoneOnce(uint32_t document);

// After an error: reset the scanner, stop the run, then wait up to ProcessingTimeout for the processing
// threads.
void dogAbort(uint32_t document);
// At the end of a run, when SyncStart asks for it: the same wait.
void waitProcessingDone(uint32_t document);
