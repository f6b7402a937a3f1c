// Flags shared by the scan thread, the processing threads and the API calls. Each is read once per
// poll cycle or wait step; changes that combine with others use the atomic operations.
#pragma once
#include <atomic>
#include <cstdint>

struct EngineFlags {
    std::atomic<int> exitFlag{0};
    std::atomic<int> runFlag{0};
    std::atomic<int> stopRequest{0};
    std::atomic<int> running{0};
    std::atomic<int> busySides{0};     // bit = side id of a processing thread at work (4 front, 2 back)
    std::atomic<int> holdCountDown{0}; // the processing waits let their clock stand while set
    std::atomic<int> pauseFlag{0};
    std::atomic<int> allDoneSent{0}; // the all-done callback of this run was called
    std::atomic<int> oneDocumentGate{0};
    std::atomic<int> manualStart{0};
    std::atomic<int> errorSeen{0};      // the processing threads count the last started document down
    std::atomic<int> stopFastSent{0};
};

EngineFlags& engineFlags();
