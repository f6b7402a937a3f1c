// What the simulator lets a test see: counters, traffic records, documents, packets and flash.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cqsim {

// The endpoints the counters and records name.
enum Endpoint : int {
    kPipe00 = 0,
    kPipe01 = 1,
    kPipe02 = 2,
    kDeviceSocket = 3,
    kNt4Socket = 4,
    kControlSocket = 5
};
inline constexpr int kEndpoints = 6;
const char* endpointName(int endpoint);

struct EndpointCounters {
    uint64_t messagesIn = 0, bytesIn = 0;   // from the host
    uint64_t messagesOut = 0, bytesOut = 0; // to the host (bulk: one message per piece)
    uint64_t opens = 0, closes = 0;
};

struct Counters {
    EndpointCounters endpoints[kEndpoints];
    std::array<uint64_t, 256> commands{};                // decoded blocks per opcode
    std::map<std::pair<int, int>, uint64_t> subcommands; // per (opcode, parameter)
    uint64_t nt4Reads[2] = {0, 0};                       // read requests per pipe, NT 4.0 flavour
    uint64_t clients = 0;                                // processes seen
    uint64_t answersDropped = 0;     // answers with no open reply or bulk connection of their client
    uint64_t connectionsDropped = 0; // clients that stopped reading until their queue was full
    uint64_t aborts = 0, abortedAnswers = 0;
    uint64_t statusRequests = 0;
    std::map<std::string, uint64_t> warnings; // protocol warnings by kind
    uint64_t warningsTotal = 0;
    uint64_t refusals = 0; // commands the device refused itself
    std::map<int, uint64_t> refusalsByOp;
    uint64_t faultsFired = 0, faultsPending = 0;
    uint64_t documentsFed = 0, pocketed[2] = {0, 0}, jams = 0, doubleFeeds = 0, presentations = 0;
    uint64_t flashErases = 0, flashWrites = 0;
    uint64_t flashUnerased = 0, flashCrossing = 0, flashOverwritten = 0, flashOutside = 0;
    uint64_t overlaps = 0;      // commands that arrived while another process's exchange was open
    uint64_t maxConcurrent = 0; // most processes with an open exchange at once
    uint64_t busLeaves = 0, busReturns = 0;

    uint64_t warningsOf(const std::string& kind) const;
    // One "key=value" per line.
    std::string text() const;
};

enum class RecordKind { Command, Open, Close, StatusRequest, Abort, Warning, Fault, Bus, Control };
const char* recordKindName(RecordKind k);

struct LogRecord {
    uint64_t seq = 0;
    uint64_t ms = 0;    // clock ms since the simulator started
    int32_t client = 0; // process id, 0 for the simulator itself
    int endpoint = -1;  // Endpoint, -1 for none
    RecordKind kind = RecordKind::Command;
    int op = -1;
    int param = -1;
    int length = 0;
    std::string name;   // command name
    std::string fields; // decoded fields ("mode=1 addr=0x00006AC area=front")
    std::string answer; // what went back ("ack 3 06", "reply 46", "bulk 65537 ...")
    std::string fault;  // faults that fired
    int headDoc = 0;    // oldest document in the track
    std::vector<std::string> warnings;
    std::vector<uint8_t> block; // a command's block as decoded (pairs exchanged back), header included
    std::string text() const; // the one-line form of the --log file
};

struct LogFilter {
    int op = -1;        // -1 any
    int32_t client = 0; // 0 any
    std::optional<RecordKind> kind;
    bool matches(const LogRecord& r) const;
    static LogFilter opcode(int op) {
        LogFilter f;
        f.op = op;
        return f;
    }
    static LogFilter of(RecordKind k) {
        LogFilter f;
        f.kind = k;
        return f;
    }
};

struct Packet {
    bool received = false;
    std::array<uint8_t, 108> bytes{};
};

struct DocumentInfo {
    int number = 0;
    size_t stackIndex = 0;
    bool badge = false;
    uint64_t t0 = 0;                                      // clock ms of its start
    std::vector<std::pair<std::string, uint64_t>> stages; // stage name, clock ms, in the order they fired
    int pocket = 0;
    bool pocketed = false, jammed = false, stalled = false, doubleFed = false, inTrack = false;
    std::string hold; // why it waits in the track ("touchandgo", "decision", "bank", "jam", ...), or empty
    bool codeLineRead = false, imagesTaken = false;
    std::string endorsementPrinted;
    int endorsementFlags = 0; // the flags byte (with 128) of the flags form, else 0
    int presentations = 0;
};

struct FlashOp {
    bool erase = false; // else a write
    uint32_t address = 0;
    uint32_t length = 0;
    bool ok = true;
    uint64_t ms = 0;
};

// The state a waiting condition or a predicate sees.
struct Snapshot {
    uint64_t ms = 0;
    uint16_t stat = 0, subst = 0;
    int feederCount = 0;     // entries left in the feeder
    int feederDocuments = 0; // document entries (not badges) left
    bool feederTouched = false;
    int trackCount = 0;
    int untaken = 0; // documents whose images are ready and not taken
    bool onBus = true;
    bool loaderMode = false;
    uint64_t pocketed = 0;
    std::array<uint64_t, 256> commands{};
    uint64_t warningsTotal = 0;
};

} // namespace cqsim
