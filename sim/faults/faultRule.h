// A fault in its one text form, "selector : action[, action]", as the configuration, the stack and
// the control API give it.
//
// Selectors: op=N with par=, sub=, mode=, area= or block= (all test the parameter byte), nth=K (the K-th
// match from arming, 1-based), every, count=C; pipe=0|1|2 piece=K (the K-th command, answer or bulk
// piece from arming); client=P (a process id); doc=D stage=fed|codeline|deco|endorse|images|pocket; after=MS.
// Actions, by when they act:
//   before the handler  drop, close, refuse[=V]
//   on the answer       noack, badack=V, wrongop=N, noreply, short=N, late=MS, unabortable
//   on the bulk data    bulkshort@K=N, bulkmissing@K, bulkclose@K (K: piece of the request, 1-based),
//                       latency=a,b,c (a delay per matching request, taken in turn)
//   device              status=fail|close, leave=MS (-1: never back), notready=MS, error=0xDETAIL
//   flow                jam, stall, double, pocketfull=P
// A fault with jam, stall or double, or with doc= and only device actions, fires as a document reaches a
// stage: doc= picks the document, stage= the stage, else the next stage of any document. A fault with
// doc= and a command selector waits until that document has started (and passed stage=, when given).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cqsim {

struct FaultSelector {
    int op = -1;    // opcode, -1 any
    int param = -1; // parameter byte, -1 any
    int nth = 1;    // the first match that fires
    bool every = false;
    int count = 1;     // firings (with every: unlimited)
    int pipe = -1;     // 0 commands, 1 answers, 2 bulk pieces
    int piece = -1;    // with pipe: the K-th message of that pipe from arming
    int client = 0;    // process id, 0 any
    int doc = 0;       // document number, 0 any
    std::string stage; // flow stage with doc
    int64_t after = 0; // ms from arming before it can fire
    bool any() const { return op >= 0 || pipe >= 0 || client != 0; }
};

struct PieceFault {
    enum class Kind { Short, Missing, Close } kind = Kind::Short;
    int piece = 1;      // 1-based within the request
    uint32_t bytes = 0; // Kind::Short
};

struct FaultActions {
    bool drop = false, close = false;
    std::optional<int> refuse;
    bool noack = false;
    std::optional<int> badack, wrongop;
    bool noreply = false;
    std::optional<uint32_t> shortBytes;
    std::optional<int64_t> late;
    bool unabortable = false;
    std::vector<PieceFault> pieces;
    std::vector<int64_t> latency;
    enum class Status { None, Fail, Close } status = Status::None;
    std::optional<int64_t> leave, notready;
    std::optional<uint16_t> error;
    bool jam = false, stall = false, doubleFeed = false;
    std::optional<int> pocketFull;

    bool preActions() const { return drop || close || refuse.has_value(); }
    bool answerActions() const {
        return noack || badack || wrongop || noreply || shortBytes || late || unabortable;
    }
    bool bulkActions() const { return !pieces.empty() || !latency.empty(); }
    bool commandActions() const { return preActions() || answerActions() || bulkActions(); }
    bool deviceActions() const { return leave || notready || error || pocketFull; }
    bool flowActions() const { return jam || stall || doubleFeed; }
};

struct FaultRule {
    FaultSelector select;
    FaultActions act;
    std::string text;
    // What makes it fire: a command (or answer or piece), a status request, the clock, or the document flow.
    enum class Trigger { Command, StatusRequest, Timer, Flow } trigger = Trigger::Command;
};

// false with a reason for a text that is not a fault.
bool parseFaultRule(std::string_view text, FaultRule& out, std::string& error);

} // namespace cqsim
