// The library's life cycle: the records and threads that the first cqInit makes and unloading frees.
#pragma once
#include <atomic>

#include "queue.h"
#include "threads.h"

struct LibraryState {
    std::atomic<bool> initialised{false};
    std::atomic<int> deviceOpen{0}; // 1 the last cqInit opened the device link, -9 it failed
    std::atomic<int> ocrSoftware{0};
    EngineEvent* scanStart = nullptr;
    EngineEvent* docDone = nullptr;
    EngineEvent* getLineReady = nullptr;
    EngineEvent* getLineAck = nullptr;
    Queue* bucketPool = nullptr;
    EngineThread* scanThread = nullptr;
    // The document-control settings of [IMAGECTL].
    int isCtlX = 0, isCtlY = 0, isCtlW = 0, thCtlXMM = 15, thCtlYMM = 20, thCtlWMM = 35;
    int resolution1 = 200, resolution2 = 254;
};

LibraryState& libraryState();
EngineEvent* scanStartEvent();
EngineEvent* docDoneEvent();
