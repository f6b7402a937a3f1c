// The armed faults and when they fire. The engine asks before a handler runs (drop, close, refuse and
// the device actions of a matching command), after it (the answer and bulk actions), at every driver
// status request, and when a timer of a fault without a command selector is due.
#pragma once
#include "faults/faultRule.h"
#include "protocol/answers.h"
#include "protocol/command.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cqsim {

struct DeviceEffects {
    std::optional<int64_t> leave, notready;
    std::optional<uint16_t> error;
    std::optional<int> pocketFull;
    bool any() const { return leave || notready || error || pocketFull; }
};

// What the flow faults that fire at a document's stage do.
struct FlowFaults {
    bool jam = false, stall = false, doubleFeed = false;
    DeviceEffects device;
};

struct Firing {
    int id = 0;
    std::string text;
};

// What the faults that matched one command do to it.
struct CommandFaults {
    bool drop = false, close = false;
    std::optional<int> refuse;
    DeviceEffects device;
    std::vector<Firing> fired;
    std::vector<int> matched; // ids whose answer or bulk actions still apply
};

class FaultInjector {
  public:
    // Arms a parsed fault; its id (1, 2, ...).
    int arm(FaultRule rule, uint64_t now);
    void clear();
    // Faults armed that never fired, as their texts with their ids.
    std::vector<std::string> pending() const;
    bool fired(int id) const;
    // Arming time plus after= of a fault fired by the clock; nothing for other faults.
    std::optional<uint64_t> timerDue(int id) const;

    CommandFaults beforeHandler(const Command& cmd, uint64_t now);
    // Applies the answer and bulk actions of the command's faults, and those of pipe=1/pipe=2 faults whose
    // message falls in these answers. pieceSize is the bulk cut of the command's flavour.
    void onAnswers(const Command& cmd, CommandFaults& faults, AnswerSet& answers, uint32_t pieceSize,
                   uint64_t now);
    // The action for a driver status request: none, fail or close.
    FaultActions::Status onStatusRequest(int32_t client, uint64_t now, std::vector<Firing>& fired);
    // Fires a clock fault; its device actions.
    DeviceEffects fireTimer(int id, std::vector<Firing>& fired);
    // A document is about to pass a stage: the flow faults that fire for it.
    FlowFaults onStage(int document, const std::string& stage, uint64_t now, std::vector<Firing>& fired);
    // Whether a document has been started and passed a stage (empty: started at all). Faults with doc= and
    // a command selector wait for it.
    void setDocumentProgress(std::function<bool(int document, const std::string& stage)> reached) {
        reached_ = std::move(reached);
    }

  private:
    struct Armed {
        int id;
        FaultRule rule;
        uint64_t armedAt;
        int matches = 0;
        int firings = 0;
        uint64_t messages = 0; // pipe=: commands, answers or pieces seen since arming
        size_t latencyNext = 0;
        bool done = false;
    };
    bool ready(const Armed& a, uint64_t now) const {
        return !a.done && now >= a.armedAt + uint64_t(a.rule.select.after);
    }
    bool documentReady(const Armed& a) const {
        return !a.rule.select.doc || (reached_ && reached_(a.rule.select.doc, a.rule.select.stage));
    }
    void fire(Armed& a, std::vector<Firing>& fired);
    Armed* find(int id);
    void applyAnswerActions(Armed& a, AnswerSet& answers);
    std::vector<Armed> armed_;
    int nextId_ = 1;
    std::function<bool(int, const std::string&)> reached_;
};

} // namespace cqsim
