// Everything the device knows, owned by the engine thread. Every group has all its fields from the
// start; later steps fill in behaviour, not structure.
#pragma once
#include "device/deviceSettings.h"
#include "device/flashMap.h"
#include "device/scanPacket.h"
#include "device/serialPeer.h"
#include "memory/bandSource.h"
#include "memory/bulkSource.h"
#include "memory/sideImage.h"
#include "stack/stackContents.h"
#include "synth/waveform.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cqsim {

// The scan-parameter packet of command 10, raw and decoded.
struct PacketState {
    bool received = false;
    std::array<uint8_t, kPacketSize> bytes{};
    ScanPacket decoded = decodePacket(bytes);
};

struct SerialSetup {
    bool received = false;
    uint32_t a = 0, f = 0, g = 0;
    uint8_t b = 0, c = 0, d = 0, e = 0;
};

// A calibration block of command 6 (12 bytes): A, B, C, D, E, F, G.
struct CalibrationBlock {
    int type = 0;
    uint16_t a = 0;
    uint8_t b = 0, c = 0;
    uint16_t d = 0, e = 0, f = 0, g = 0;
};

struct ParameterGroup {
    PacketState current, saved;
    std::vector<uint8_t> lastModify;                                   // payload of the last command 33
    std::vector<uint8_t> command5;                                     // payload of the last command 5
    std::map<int, std::vector<uint8_t>> blocks;                        // command 6 payloads by subcode
    std::vector<uint16_t> registers = std::vector<uint16_t>(65536, 0); // command 48
    uint16_t transportSpeeds[4] = {0, 0, 0, 0};                        // command 6/12
    uint8_t ocrGains[4] = {0, 0, 0, 0};                                // command 6/9
    uint8_t ocrSetup[4] = {0, 0, 0, 0};                                // command 6/10
    uint32_t endorserCharacters = 0;            // characters printed since command 6/14
    std::vector<uint8_t> signature;             // the words of command 6/17
    std::vector<CalibrationBlock> calibrations; // every calibration block, in order
    SerialSetup serialSetup;
    SerialPeer serial;
};

enum class Stage { Fed, CodeLine, Deco, Endorse, Images, Pocket };
inline constexpr int kStageCount = 6;
const char* stageName(Stage s);

// The timed faults of a document, in DocumentRecord::timedFaultsDone.
inline constexpr int kTimedJam = 0, kTimedStall = 1, kTimedError = 2, kTimedLeave = 3;

// Why a document waits in the track (DOCUMENT_STOPPED).
enum class Hold { None, NoBank, TouchAndGo, Decision, Jam, Stall, Error, DoubleFeed };

// One document (or badge) from the start command on.
struct DocumentRecord {
    std::shared_ptr<const StackContents> stack; // the stack it came from
    size_t stackIndex = 0;                      // its entry there
    int number = 0;                             // 1, 2, ... in start order
    bool badge = false;
    uint64_t t0 = 0;      // start, flow ms (the flow clock stands still while the flow is paused)
    uint64_t t0Clock = 0; // start, clock ms
    PacketState packetAtStart;
    ScanPacket packet; // the packet the document runs with (a restart may replace pocket and endorsement)

    // The road: stage times in flow ms after t0 (holds add to shift), the status polls each waits for,
    // and the order in which they fire.
    std::array<int64_t, kStageCount> due{};
    std::array<int, kStageCount> polls{};
    std::array<Stage, kStageCount> order{Stage::Fed,     Stage::CodeLine, Stage::Deco,
                                         Stage::Endorse, Stage::Images,   Stage::Pocket};
    int next = 0;          // index into order of the next stage; kStageCount: the road is done
    uint64_t pollMark = 0; // status polls served when the previous stage fired
    int64_t shift = 0;
    Hold hold = Hold::None;
    uint64_t holdSince = 0;     // flow ms
    bool decisionTaken = false; // the restart's command 10 came (endorse and restart)
    bool released = false;      // a TouchAndGo hold was released by set-address mode 128

    std::array<std::optional<uint64_t>, kStageCount> stageAt{}; // clock ms when each stage fired
    bool inTrack = false, pocketed = false, cleared = false, ejecting = false;
    bool silent = false; // after a reset: goes on to its pocket without showing anything
    bool codeLineReady = false, codeLineRead = false;
    bool deco = false, decoTaken = false; // IMAGE_DECO_READY until its first image set-address
    bool imageAddressSeen = false;        // set-address mode 1, 2 or 3 referred to it
    bool endorsed = false, images = false, imagesTaken = false;
    bool presented = false, holdsBank = false;
    bool jammed = false, stalled = false, doubleFed = false, errorStopped = false;
    bool feederJam = false; // a feeder jam: the entry stays in the feeder
    bool badgeReady = false, badgeRead = false;
    bool bandRead = false;
    bool timedFaultsDone[4] = {false, false, false, false}; // by kTimedJam ... kTimedLeave
    int pocket = 0;
    bool pocketForced = false;
    std::string endorsementPrinted;
    uint8_t endorsementFlags = 0;
    int presentations = 0;
    SideImagePtr sides[2];                      // made on first use, front and back
    std::shared_ptr<const Waveform> waveform;   // made on first use
    std::shared_ptr<const BandData> band;       // made on first use

    bool waiting() const { return hold != Hold::None; }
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
    bool feederFrontJammed = false;             // the first entry jammed in the feeder once already
    std::vector<int> track;                     // numbers of documents in the track, oldest first
    PocketState pockets[2];
    bool fastMode = false;
    std::optional<uint64_t> nextFastFeed; // flow ms of the next automatic feed
    uint64_t trackFreedAt = 0;            // clock ms a document last left the track
    uint16_t errorLatch = 0;              // the subst detail while CQ_ERROR is latched
    uint64_t busyUntil = 0;               // NOT_READY until this time (clock ms)
    enum class Run { None, Eject, Calibration } run = Run::None;
    uint64_t runUntil = 0; // an eject or calibration run shows DOC_IN_TRACK until then (clock ms)
    bool paused = false;
    uint64_t pausedAt = 0;    // clock ms
    uint64_t pausedTotal = 0; // clock ms the flow stood still before the current pause
    int presented = 0;        // the document image memory shows, 0 none
    uint64_t statusPolls = 0; // subcode-0 replies served
    std::optional<std::pair<uint16_t, uint16_t>> statusOverride; // stat, subst answered as they are
};

struct BandState {
    std::shared_ptr<const BandData> synthetic; // armed by the control API; else the documents' bands
    std::shared_ptr<const BandData> reading;   // the band block 0 started
    int document = 0;                          // whose band that is (0: the synthetic one)
    bool active = false;
    uint64_t position = 0; // bytes served so far
    int nextBlock = 0;
};

// What a bulk source armed by a command stands for, so that reading it to its end can change the state.
enum class SourceRole { Other, CodeLine, Badge, Gains };

struct MemoryGroup {
    uint32_t address = 0;
    int addressMode = 0;
    uint64_t readPointer = 0;
    SourcePtr source;            // the current bulk source, device-global
    uint64_t sourcePosition = 0; // bytes of it already sent
    int32_t sourceClient = 0;    // who armed it
    bool sourceRead = false;     // a bulk read followed the arming
    SourceRole sourceRole = SourceRole::Other;
    int sourceDocument = 0;   // the document a code-line or badge buffer belongs to
    int codeLineDocument = 0; // the document of the last command 21
    BandState band;
    // Configuration 1 shows the new mode's front and back in area 0: the front until the first
    // set-address (not of mode 64) after a full read of the front, then the back.
    struct AreaLatch {
        int document = 0;
        bool back = false, frontRead = false;
    } latch;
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

// What the documents whose records were let go added to the counters.
struct RetiredCounts {
    uint64_t fed = 0, pocketed[2] = {0, 0}, jams = 0, doubleFeeds = 0, presentations = 0;
    // Counts the document in.
    void add(const DocumentRecord& d);
};

// Records of finished documents kept beside those still on their way, for the observation calls.
inline constexpr size_t kKeptFinishedDocuments = 100;

struct DeviceState {
    SimSettings settings; // identity, limits, timings, transport, calibration
    ParameterGroup parameters;
    FlowGroup flow;
    MemoryGroup memory;
    FirmwareGroup firmware;
    // The documents started, in order, from number firstNumber on: every one still on its way or referred
    // to, and the latest finished ones (a deque, so that a record stays where it is while others join and
    // the oldest go).
    std::deque<DocumentRecord> documents;
    int firstNumber = 1;
    RetiredCounts retired;
    uint64_t resets = 0;
    uint64_t setCommands = 0;    // command 65
    uint64_t codeLinesRead = 0;  // code-line buffers read to their end
    uint64_t codeLineErrors = 0; // code-line errors raised
    int feederDocuments() const; // document (not badge) entries left in the feeder
    int nextNumber() const { return firstNumber + int(documents.size()); }
    // Lets the oldest finished records go while more than keep of them would stay.
    void retireFinished(size_t keep);
    DocumentRecord* document(int number);
    const DocumentRecord* document(int number) const;
    const DocumentEntry* entryOf(const DocumentRecord& d) const;
};

} // namespace cqsim
