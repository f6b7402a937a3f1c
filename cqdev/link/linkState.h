// Device-link flags read by the scan and processing threads and the API calls.
#pragma once
#include <atomic>
#include <cstdint>

#include "cqscan.h"
#include "cqstatus.h"

struct LinkState {
    std::atomic<int> transferRunning{0};    // an image transfer is between its commands
    std::atomic<int> lengthQueryRunning{0}; // a document-length query runs
    std::atomic<int> mergeMode{-1};         // code-line merge mode ([OCRSW] MODE)
    std::atomic<int> forceImage{0};         // [OCRSW] FORCEIMG
    std::atomic<int> ocrSoftwareLoaded{0};
    std::atomic<int> modifyPending{0};       // a late change of the current document waits for the scan thread
    std::atomic<uint64_t> scanStartTime{0};  // ms when the current document was started
    std::atomic<int> lateChangeWindow{960};  // ms after the start within which a change is accepted
    std::atomic<int> touchAndGoDecision{0};
    std::atomic<uint32_t> lastStarted{0};    // the last document started
    std::atomic<uint64_t> lastPollTime{0};   // ms of the scan thread's last status poll
    std::atomic<int> codeLineSeen{0};
    std::atomic<int> softwareOcrDone{0};
    std::atomic<int> keepCodeLineBlanks{1};
};

LinkState& linkState();
inline bool linkBusy() { return linkState().transferRunning || linkState().lengthQueryRunning; }

// The last status read, in host order.
DeviceStatus lastStatus();
void publishStatus(DeviceStatus s);

// Reads command 2 subcode 0 into status (host order) and publishes it; the exchange result.
int readStatus(DeviceStatus& status);

// The run's scan settings; their head has the layout of the scan-parameter block.
ScanParameters& scanSet();
