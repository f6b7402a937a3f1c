// Everything the device knows, owned by the engine thread. Every group has all its fields from the
// start; later steps fill in behaviour, not structure.
#pragma once
#include "device/deviceSettings.h"
#include "device/flashMap.h"
#include "device/serialPeer.h"
#include "memory/bandSource.h"
#include "memory/bulkSource.h"
#include "stack/stackContents.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cqsim {

inline constexpr size_t kPacketSize = 108;

// The scan-parameter packet of command 10, raw and decoded.
struct PacketState {
    bool received = false;
    std::array<uint8_t, kPacketSize> bytes{};
};

struct SerialSetup {
    bool received = false;
    uint32_t a = 0, f = 0, g = 0;
    uint8_t b = 0, c = 0, d = 0, e = 0;
};

struct ParameterGroup {
    PacketState current, saved;
    std::vector<uint8_t> lastModify;                                   // payload of the last command 33
    std::map<int, std::vector<uint8_t>> blocks;                        // command 6 payloads by subcode
    std::vector<uint16_t> registers = std::vector<uint16_t>(65536, 0); // command 48
    uint16_t transportSpeeds[4] = {0, 0, 0, 0};                        // command 6/12
    SerialSetup serialSetup;
    SerialPeer serial;
};

enum class Stage { Fed, CodeLine, Deco, Endorse, Images, Pocket };
inline constexpr int kStageCount = 6;

// One document from its feed on.
struct DocumentRecord {
    size_t stackIndex = 0; // entry of the stack
    int number = 0;        // 1, 2, ... in feed order
    uint64_t t0 = 0;       // feed time
    PacketState packetAtStart;
    std::array<std::optional<uint64_t>, kStageCount> stageAt{}; // when each stage fired
    bool codeLineRead = false, deco = false, endorsed = false, images = false, pocketed = false;
    bool presented = false, imagesTaken = false, jammed = false, stalled = false, held = false;
    int bank = -1; // image bank (0, 1) while it holds one
    int pocket = 0;
    std::string endorsementPrinted;
    int presentations = 0;
    bool bandRead = false;
    std::shared_ptr<const BulkSource> frontSide, backSide, waveform, band; // rendered on first use
};

struct PocketState {
    int count = 0;
    int limit = 1000;
    int warnMargin = 50;
    bool full = false; // forced full (a fault) or counted full
};

struct FlowGroup {
    std::shared_ptr<const StackContents> stack; // what the feeder was loaded from
    std::deque<size_t> feeder;                  // stack entries still to feed
    bool feederTouched = false;                 // a document was fed since the load
    std::vector<int> track;                     // numbers of documents between feed and pocket
    int banks[2] = {0, 0};                      // document numbers holding the image banks, 0 free
    PocketState pockets[2];
    bool fastMode = false;
    uint16_t errorLatch = 0; // the subst detail while CQ_ERROR is latched
    uint64_t busyUntil = 0;  // NOT_READY until this time
    uint64_t runUntil = 0;   // an eject or calibration run shows DOC_IN_TRACK until then
    bool paused = false;
    uint64_t pausedAt = 0;
    uint64_t statusPolls = 0;                                    // subcode-0 replies served
    std::optional<std::pair<uint16_t, uint16_t>> statusOverride; // stat, subst answered as they are
};

struct BandState {
    std::shared_ptr<const SyntheticBand> synthetic; // armed by the control API
    bool active = false;
    uint64_t position = 0; // bytes served so far
    int nextBlock = 0;
};

struct MemoryGroup {
    uint32_t address = 0;
    int addressMode = 0;
    uint64_t readPointer = 0;
    SourcePtr source;            // the current bulk source, device-global
    uint64_t sourcePosition = 0; // bytes of it already sent
    int32_t sourceClient = 0;    // who armed it
    bool sourceRead = false;     // a bulk read followed the arming
    BandState band;
    std::vector<uint8_t> darkCaptures[2];
    bool darkArmed = false;
};

struct FlashRecordEntry {
    enum class Kind { Erase, Write } kind = Kind::Erase;
    uint32_t address = 0;
    uint32_t length = 0;
    bool ok = true;
    uint64_t at = 0;
};

enum class Presence { OnBus, Away, Returning };

// Flash faults and operations, as the counters report them.
struct FlashCounts {
    uint64_t erases = 0, writes = 0;
    uint64_t unerased = 0, crossing = 0, overwritten = 0, outside = 0;
};

// A trip off the bus that the loader asked for: the engine takes it after the answers went out.
struct BusTrip {
    int64_t leaveAfterMs = 0;
    int64_t awayMs = 0; // < 0: never back
    bool asLoader = false;
};

struct FirmwareGroup {
    std::vector<uint8_t> flash = shippedFlash();                        // 0x80000-0xFFFFF
    std::vector<uint8_t> written = std::vector<uint8_t>(kFlashSize, 0); // bytes written since the erase
    std::array<bool, kFlashSectors> erased{};                           // erased since power-on
    FlashCounts counts;
    std::optional<BusTrip> trip;
    uint64_t flashBusyUntil = 0; // the flash's own busy time after an erase or a write
    std::vector<FlashRecordEntry> record;
    bool loaderMode = false;
    std::string loaderId;
    Presence presence = Presence::OnBus;
    uint64_t returnAt = 0; // when the device comes back (Presence::Away with a return)
};

struct DeviceState {
    SimSettings settings; // identity, limits, timings, transport, calibration
    ParameterGroup parameters;
    FlowGroup flow;
    MemoryGroup memory;
    FirmwareGroup firmware;
    std::vector<DocumentRecord> documents; // every document fed, in order
    int nextDocument = 1;
    uint64_t resets = 0;
    uint64_t setCommands = 0;    // command 65
    int feederDocuments() const; // document (not badge) entries left in the feeder
};

} // namespace cqsim
