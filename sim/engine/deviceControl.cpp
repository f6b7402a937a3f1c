// The engine's side of the control API: loading stacks, setting device keys, arming faults, and
// answering what tests ask about the device.
#include "device/flashModel.h"
#include "device/statusWord.h"
#include "engine/engine.h"

namespace cqsim {
namespace {

// An empty text means the document is not held; "?" is reached only by a value outside the enum.
const char* holdName(Hold h) {
    switch (h) {
    case Hold::None:
        return "";
    case Hold::NoBank:
        return "bank";
    case Hold::TouchAndGo:
        return "touchandgo";
    case Hold::Decision:
        return "decision";
    case Hold::Jam:
        return "jam";
    case Hold::Stall:
        return "stall";
    case Hold::Error:
        return "error";
    case Hold::DoubleFeed:
        return "double";
    }
    return "?";
}

} // namespace

// Applies the stack's device and timing keys before any document enters the feeder, so its pocket
// limits and timings hold from the first one. The keys apply to the whole device, also when the
// stack is only added to another.
void Engine::loadStack(std::shared_ptr<const StackContents> stack, bool replace) {
    for (const auto& w : stack->warnings)
        warn("stack", w);
    for (const auto& [key, value] : stack->deviceKeys) {
        std::string error;
        setDevice(key, value, error);
    }
    for (const auto& [key, value] : stack->timingKeys) {
        std::string error;
        applyTimingKey(state_.settings.timing, key, value, error);
    }
    auto& f = state_.flow;
    // Without a stack to add to, adding works as replacing.
    if (replace || !f.stack) {
        f.feeder.clear();
        f.stack = stack;
        f.feederTouched = false;
        f.feederFrontJammed = false;
        // The feeder holds indexes into the stack's documents, not the documents: 3 documents with
        // repeat 2 give 0 1 2 0 1 2. A repeat below 1 counts as 1.
        for (int pass = 0; pass < (stack->repeat < 1 ? 1 : stack->repeat); ++pass)
            for (size_t i = 0; i < stack->docs.size(); ++i)
                f.feeder.push_back(i);
        settleFlow(clock_.now());
        return;
    }
    // Added documents join the stack the feeder holds.
    auto merged = std::make_shared<StackContents>(*f.stack);
    // New documents go behind the old ones, so indexes already in the feeder stay right: with 5
    // documents present, 2 added ones are fed as 5 and 6. The merge works on a copy because the
    // loaded stack is shared and const.
    size_t base = merged->docs.size();
    merged->docs.insert(merged->docs.end(), stack->docs.begin(), stack->docs.end());
    f.stack = merged;
    for (int pass = 0; pass < (stack->repeat < 1 ? 1 : stack->repeat); ++pass)
        for (size_t i = 0; i < stack->docs.size(); ++i)
            f.feeder.push_back(base + i);
    settleFlow(clock_.now()); // fast mode feeds on
}

bool Engine::setDevice(const std::string& key, const std::string& value, std::string& error) {
    auto& d = state_.settings.device;
    if (!applyDeviceKey(d, key, value, error)) return false;
    // The flow keeps its own copy of the pocket limits, which the status word reads, so they are
    // carried over after each accepted key. A refused key returns before this.
    for (int p = 0; p < 2; ++p) {
        state_.flow.pockets[p].limit = d.pocketLimit[p];
        state_.flow.pockets[p].warnMargin = d.warnMargin;
    }
    return true;
}

void Engine::setStatusOverride(uint16_t stat, uint16_t subst) {
    state_.flow.statusOverride = std::make_pair(stat, subst);
}
void Engine::clearStatusOverride() {
    state_.flow.statusOverride.reset();
}

// Clears the forced full flag along with the count, as either one alone keeps a pocket full.
// Settling then lets the flow react to the room gained.
void Engine::emptyPocket(int pocket) {
    if (pocket < 0 || pocket > 1) return;
    state_.flow.pockets[pocket].count = 0;
    state_.flow.pockets[pocket].full = false;
    settleFlow(clock_.now());
}

// Like the other calls that change the flow from outside, it settles the flow right after the
// change.
void Engine::clearTrack() {
    flow_.clearTrack();
    settleFlow(clock_.now());
}

void Engine::pauseFlow() {
    flow_.pause(clock_.now());
    settleFlow(clock_.now());
}

void Engine::resumeFlow() {
    flow_.resume(clock_.now());
    settleFlow(clock_.now());
}

// Ends a band transfer in progress and puts position and block number back to the start, so the
// next one begins at the first byte of the new band.
void Engine::armBand(uint32_t total) {
    auto& b = state_.memory.band;
    b.synthetic = std::make_shared<SyntheticBand>(total);
    b.active = false;
    b.position = 0;
    b.nextBlock = 0;
}

bool Engine::serialMode(const std::string& mode) {
    SerialPeer::Mode m;
    if (!SerialPeer::parseMode(mode, m)) return false;
    state_.parameters.serial.setMode(m);
    return true;
}

// Returns the rule's id, or 0 with the error set when the text cannot be parsed. A timer rule also
// needs a scheduler entry, made here; other triggers are only armed.
int Engine::inject(const std::string& text, std::string& error) {
    FaultRule rule;
    if (!parseFaultRule(text, rule, error)) return 0;
    uint64_t now = clock_.now();
    // Copied out first, because the rule is moved away on the next line but one.
    FaultRule::Trigger trigger = rule.trigger;
    int id = faults_.arm(std::move(rule), now);
    if (trigger == FaultRule::Trigger::Timer) {
        uint64_t due = *faults_.timerDue(id);
        scheduler_.at(due, [this, id] {
            std::vector<Firing> fired;
            DeviceEffects e = faults_.fireTimer(id, fired);
            // The callback holds just the rule's id, so it learns from the result whether the rule
            // fired; if not, there is no log record and no effect.
            if (fired.empty()) return;
            LogRecord r;
            r.kind = RecordKind::Fault;
            logFirings(fired, r);
            record(std::move(r));
            applyDevice(e, clock_.now());
        });
    }
    return id;
}

void Engine::clearFaults() {
    faults_.clear();
}

// Adds the documents still kept to the totals of those let go, so a count does not drop when a
// record is retired. The sums are built in copies: calling it twice counts nothing twice.
Counters Engine::counters() const {
    Counters c = counters_;
    c.faultsPending = faults_.pending().size();
    addFlashCounters(state_.firmware, c);
    // The documents whose records were let go, and those kept.
    RetiredCounts all = state_.retired;
    for (const auto& d : state_.documents) all.add(d);
    c.documentsFed += all.fed;
    c.pocketed[0] += all.pocketed[0];
    c.pocketed[1] += all.pocketed[1];
    c.jams += all.jams;
    c.doubleFeeds += all.doubleFeeds;
    c.presentations += all.presentations;
    return c;
}

Packet Engine::packet(bool saved) const {
    const PacketState& p = saved ? state_.parameters.saved : state_.parameters.current;
    Packet r;
    r.received = p.received;
    r.bytes = p.bytes;
    return r;
}

std::vector<DocumentInfo> Engine::documents() const {
    std::vector<DocumentInfo> r;
    for (const auto& d : state_.documents) {
        DocumentInfo i;
        i.number = d.number;
        i.stackIndex = d.stackIndex;
        i.badge = d.badge;
        i.t0 = d.t0Clock;
        // Stages come in the document's own order, and one without a time is left out.
        for (Stage st : d.order)
            if (d.stageAt[size_t(st)]) i.stages.emplace_back(stageName(st), *d.stageAt[size_t(st)]);
        i.pocket = d.pocket;
        i.pocketed = d.pocketed;
        i.jammed = d.jammed;
        i.stalled = d.stalled;
        i.doubleFed = d.doubleFed;
        i.inTrack = d.inTrack;
        i.hold = holdName(d.hold);
        // Code line and badge share this field, so a badge counts as read through badgeRead.
        i.codeLineRead = d.codeLineRead || d.badgeRead;
        i.imagesTaken = d.imagesTaken;
        i.endorsementPrinted = d.endorsementPrinted;
        i.endorsementFlags = d.endorsementFlags;
        i.presentations = d.presentations;
        r.push_back(std::move(i));
    }
    return r;
}

std::vector<FlashOp> Engine::flashRecord() const {
    std::vector<FlashOp> r;
    for (const auto& e : state_.firmware.record)
        r.push_back({e.kind == FlashRecordEntry::Kind::Erase, e.address, e.length, e.ok, e.at});
    return r;
}

// Reads the clock once, so the time and the status word belong to the same moment. Waiting
// conditions are judged by this copy.
Snapshot Engine::snapshot() const {
    Snapshot s;
    s.ms = clock_.now();
    StatusWord w = currentStatus(state_, s.ms);
    s.stat = w.stat;
    s.subst = w.subst;
    s.feederCount = int(state_.flow.feeder.size());
    s.feederDocuments = state_.feederDocuments();
    s.feederTouched = state_.flow.feederTouched;
    s.trackCount = int(state_.flow.track.size());
    for (const auto& d : state_.documents)
        if (d.images && !d.imagesTaken) ++s.untaken;
    s.onBus = state_.firmware.presence == Presence::OnBus;
    s.loaderMode = state_.firmware.loaderMode;
    // Retired and kept documents are summed, so a wait for a number of pocketed documents is not
    // upset when old records go.
    s.pocketed = state_.retired.pocketed[0] + state_.retired.pocketed[1];
    for (const auto& d : state_.documents)
        if (d.pocketed) ++s.pocketed;
    s.commands = counters_.commands;
    s.warningsTotal = counters_.warningsTotal;
    return s;
}

// Calls done once: with true when the condition holds, with false at the timeout. A negative
// timeout waits without end. A condition that already holds is answered before this returns, so
// the caller must be ready for done by then.
void Engine::addWaiter(const Condition& condition, int64_t timeoutMs, std::function<void(bool)> done) {
    uint64_t id = nextWaiter_++;
    Waiter w{condition, std::move(done)};
    if (timeoutMs >= 0)
        w.timer = scheduler_.at(clock_.now() + uint64_t(timeoutMs), [this, id] {
            // Looked up by id, since the waiter may be gone by now. It is taken out of the map
            // before done runs, so it cannot be answered again.
            auto it = waiters_.find(id);
            if (it == waiters_.end()) return;
            auto done = std::move(it->second.done);
            waiters_.erase(it);
            done(false);
        });
    waiters_.emplace(id, std::move(w));
    checkWaiters();
}

void Engine::checkWaiters() {
    if (waiters_.empty()) return;
    Snapshot s = snapshot();
    for (auto it = waiters_.begin(); it != waiters_.end();) {
        const Condition& c = it->second.condition;
        bool holds = false;
        switch (c.kind) {
        case Condition::Kind::Idle:
            // A stack loaded but not yet touched counts as idle: 10 documents waiting are fine
            // until feeding starts, and after that the feeder must run empty.
            holds = s.trackCount == 0 && s.untaken == 0 && (s.feederCount == 0 || !s.feederTouched);
            break;
        case Condition::Kind::FeederEmpty:
            holds = s.feederCount == 0;
            break;
        case Condition::Kind::Pocketed:
            holds = s.pocketed >= uint64_t(c.a);
            break;
        case Condition::Kind::CommandSeen:
            // The range test comes first because the command number indexes the counter array.
            holds = c.a >= 0 && c.a < 256 && s.commands[size_t(c.a)] >= uint64_t(c.b);
            break;
        case Condition::Kind::StatusIs:
            // c.a selects the bits and c.b gives their wanted values: 0x8010 with 0x8000 asks for
            // an error and no image ready. A bit in c.b that c.a lacks can never match.
            holds = (s.stat & c.a) == c.b;
            break;
        case Condition::Kind::OnBus:
            holds = s.onBus;
            break;
        case Condition::Kind::OffBus:
            holds = !s.onBus;
            break;
        case Condition::Kind::LoaderMode:
            holds = s.loaderMode;
            break;
        case Condition::Kind::FaultFired:
            holds = faults_.fired(int(c.a));
            break;
        case Condition::Kind::Predicate:
            // An empty predicate never holds, so such a waiter ends only by its timeout.
            holds = c.predicate && c.predicate(s);
            break;
        }
        if (!holds) {
            ++it;
            continue;
        }
        // Zero stands for no timer, as for a waiter without a timeout.
        if (it->second.timer) scheduler_.cancel(it->second.timer);
        auto done = std::move(it->second.done);
        it = waiters_.erase(it);
        done(true);
    }
}

} // namespace cqsim
