// The engine's side of the document flow: the flow faults at each stage, the faults of a document's stack
// entry, and bringing the flow to now.
#include "engine/engine.h"

namespace cqsim {

StageFaults Engine::stageReached(int document, Stage stage) {
    uint64_t now = clock_.now();
    std::vector<Firing> fired;
    FlowFaults f = faults_.onStage(document, stageName(stage), now, fired);
    if (!fired.empty()) {
        LogRecord r;
        r.kind = RecordKind::Fault;
        r.name = "flow";
        r.fields = "doc=" + std::to_string(document) + " stage=" + stageName(stage);
        logFirings(fired, r);
        record(std::move(r));
        applyDevice(f.device, now);
    }
    StageFaults s;
    s.jam = f.jam;
    s.stall = f.stall;
    s.doubleFeed = f.doubleFeed;
    return s;
}

void Engine::documentStarted(int document, const DocumentEntry& entry) {
    std::string doc = "doc=" + std::to_string(document);
    for (const auto& text : entry.faults) {
        std::string rule = text.find(':') == std::string::npos ? doc + " : " + text : doc + " " + text;
        std::string error;
        if (!inject(rule, error)) warn("stack", "[" + entry.section + "] fault '" + text + "': " + error);
    }
}

void Engine::settleFlow(uint64_t now) {
    flow_.advance(now);
    if (flowTimer_) scheduler_.cancel(*flowTimer_);
    flowTimer_.reset();
    if (auto next = flow_.nextDeadline(now))
        flowTimer_ = scheduler_.at(*next, [this] {
            flowTimer_.reset();
            settleFlow(clock_.now());
        });
}

} // namespace cqsim
