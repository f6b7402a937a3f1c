/*
 * Matches commands, answers, bulk pieces, status requests and document stages against the armed
 * rules, in arming order, and collects the effects for the caller to carry out; only the answers
 * are changed in place. A command takes two steps: beforeHandler settles what is known early and
 * leaves ids in matched, then onAnswers needs the same CommandFaults to finish them. Each rule
 * keeps its own counters across calls. A spent rule is marked done but stays in the list, so
 * pending and fired can still report on it.
 */
#include "faults/faultInjector.h"

#include <algorithm>

namespace cqsim {
namespace {

// A set value replaces what an earlier rule chose, even when it is 0; an unset one leaves it
// alone.
void mergeDevice(DeviceEffects& into, const FaultActions& a) {
    if (a.leave) into.leave = a.leave;
    if (a.notready) into.notready = a.notready;
    if (a.error) into.error = a.error;
    if (a.pocketFull) into.pocketFull = a.pocketFull;
}

} // namespace

// Ids keep rising after clear, so an old id does not find a newer rule. Growing armed_ can move
// its elements, so a pointer from find must not be kept across this call.
int FaultInjector::arm(FaultRule rule, uint64_t now) {
    Armed a{nextId_++, std::move(rule), now};
    armed_.push_back(std::move(a));
    return armed_.back().id;
}

void FaultInjector::clear() {
    armed_.clear();
}

std::vector<std::string> FaultInjector::pending() const {
    std::vector<std::string> r;
    for (const auto& a : armed_)
        if (a.firings == 0) r.push_back(std::to_string(a.id) + ": " + a.rule.text);
    return r;
}

bool FaultInjector::fired(int id) const {
    for (const auto& a : armed_)
        if (a.id == id) return a.firings > 0;
    return false;
}

FaultInjector::Armed* FaultInjector::find(int id) {
    for (auto& a : armed_)
        if (a.id == id) return &a;
    return nullptr;
}

std::optional<uint64_t> FaultInjector::timerDue(int id) const {
    for (const auto& a : armed_)
        if (a.id == id && a.rule.trigger == FaultRule::Trigger::Timer)
            return a.armedAt + uint64_t(a.rule.select.after);
    return std::nullopt;
}

// The caller has already checked that the rule may fire. With nth=2 and count=2 it fires on
// matches 2 and 3; then firings is 2, done is set and ready turns the rule away.
void FaultInjector::fire(Armed& a, std::vector<Firing>& fired) {
    ++a.firings;
    if (!a.rule.select.every && a.firings >= a.rule.select.count) a.done = true;
    fired.push_back({a.id, a.rule.text});
}

CommandFaults FaultInjector::beforeHandler(const Command& cmd, uint64_t now) {
    CommandFaults r;
    for (auto& a : armed_) {
        const auto& s = a.rule.select;
        // The tests ahead of the counters also decide what is counted: a command that comes before
        // after= has passed, or from another client, adds nothing to messages or matches.
        if (a.rule.trigger != FaultRule::Trigger::Command || !ready(a, now) || !documentReady(a)) continue;
        if (s.client && s.client != cmd.client) continue;
        if (s.pipe == 1 || s.pipe == 2) {
            r.matched.push_back(a.id); // decided when the answers are known
            continue;
        }
        if (s.pipe == 0) {
            if (int64_t(++a.messages) != s.piece) continue;
        } else {
            if (s.op >= 0 && s.op != cmd.op) continue;
            if (s.param >= 0 && s.param != cmd.param) continue;
            if (++a.matches < s.nth) continue;
        }
        const auto& act = a.rule.act;
        fire(a, r.fired);
        r.drop = r.drop || act.drop;
        r.close = r.close || act.close;
        if (act.refuse) r.refuse = act.refuse;
        mergeDevice(r.device, act);
        // The rule has fired and may already be done, though its answer work is still ahead;
        // onAnswers therefore applies it without testing done.
        if (act.answerActions() || act.bulkActions()) r.matched.push_back(a.id);
    }
    return r;
}

void FaultInjector::applyAnswerActions(Armed& a, AnswerSet& answers) {
    const auto& act = a.rule.act;
    auto& items = answers.items;
    if (act.noack)
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [](const Answer& x) { return x.kind == Answer::Kind::Ack; }),
                    items.end());
    if (act.noreply)
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [](const Answer& x) { return x.kind == Answer::Kind::Reply; }),
                    items.end());
    for (auto& x : items) {
        if (x.kind != Answer::Kind::Ack || x.bytes.size() != 2) continue;
        if (act.badack) x.bytes[1] = uint8_t(*act.badack);
        if (act.wrongop) x.bytes[0] = uint8_t(*act.wrongop);
    }
    if (act.shortBytes) {
        auto pick = [&](Answer::Kind k) -> Answer* {
            for (auto& x : items)
                if (x.kind == k) return &x;
            return nullptr;
        };
        // Only one item is cut: the first reply, else the first ack, else the first bulk item. The
        // size test below keeps a large short= from padding a message.
        Answer* x = pick(Answer::Kind::Reply);
        if (!x) x = pick(Answer::Kind::Ack);
        if (x) {
            if (x->bytes.size() > *act.shortBytes) x->bytes.resize(*act.shortBytes);
        } else if ((x = pick(Answer::Kind::Bulk))) {
            x->bulk.count = std::min<uint64_t>(x->bulk.count, *act.shortBytes);
        }
    }
    for (auto& x : items) {
        if (act.late) x.delayMs = *act.late;
        if (act.unabortable) x.unabortable = true;
        if (x.kind == Answer::Kind::Bulk) {
            x.bulk.pieceFaults.insert(x.bulk.pieceFaults.end(), act.pieces.begin(), act.pieces.end());
            // Adds to a late= set just above: late=50 with latency=10,20 delays the first bulk
            // item by 60, the next by 70 and a third by 60 again. The position carries over to
            // later commands.
            if (!act.latency.empty()) x.delayMs += act.latency[a.latencyNext++ % act.latency.size()];
        }
    }
}

void FaultInjector::onAnswers(const Command& cmd, CommandFaults& faults, AnswerSet& answers,
                              uint32_t pieceSize, uint64_t now) {
    for (int id : faults.matched) {
        Armed* a = find(id);
        if (!a || a->rule.trigger != FaultRule::Trigger::Command) continue;
        const auto& s = a->rule.select;
        if (s.pipe != 1 && s.pipe != 2) {
            applyAnswerActions(*a, answers);
            continue;
        }
        if (a->done) continue;
        // Commands with another opcode or parameter leave messages unchanged, so piece= counts
        // within the matching commands only.
        if (s.op >= 0 && s.op != cmd.op) continue;
        if (s.param >= 0 && s.param != cmd.param) continue;
        const auto& act = a->rule.act;
        for (auto& x : answers.items) {
            if (s.pipe == 1 && x.kind != Answer::Kind::Bulk) {
                if (int64_t(++a->messages) != s.piece) continue;
                fire(*a, faults.fired);
                // Emptied and not erased, because the loop is still walking items; the erase at
                // the end removes it.
                if (act.noack && x.kind == Answer::Kind::Ack) x.bytes.clear();
                if (act.noreply && x.kind == Answer::Kind::Reply) x.bytes.clear();
                if (act.badack && x.kind == Answer::Kind::Ack && x.bytes.size() == 2)
                    x.bytes[1] = uint8_t(*act.badack);
                if (act.wrongop && x.kind == Answer::Kind::Ack && x.bytes.size() == 2)
                    x.bytes[0] = uint8_t(*act.wrongop);
                if (act.shortBytes && x.bytes.size() > *act.shortBytes) x.bytes.resize(*act.shortBytes);
                if (act.late) x.delayMs = *act.late;
                if (act.unabortable) x.unabortable = true;
                break;
            }
            if (s.pipe == 2 && x.kind == Answer::Kind::Bulk && x.bulk.count) {
                // Rounded up to whole pieces, so pieceSize must not be 0. With pieceSize 4096,
                // 10000 bytes make 3 pieces; if 2 went before, this request holds pieces 3 to 5,
                // and piece=4 becomes piece 2 of the request.
                uint64_t pieces = (x.bulk.count + pieceSize - 1) / pieceSize;
                uint64_t first = a->messages + 1;
                a->messages += pieces;
                if (uint64_t(s.piece) < first || uint64_t(s.piece) > a->messages) continue;
                fire(*a, faults.fired);
                PieceFault f;
                f.piece = int(uint64_t(s.piece) - first + 1);
                // close wins over drop; with neither, the piece is Short with the length from
                // short=, or 0 when that is not given.
                if (act.close)
                    f.kind = PieceFault::Kind::Close;
                else if (act.drop)
                    f.kind = PieceFault::Kind::Missing;
                else {
                    f.kind = PieceFault::Kind::Short;
                    f.bytes = act.shortBytes.value_or(0);
                }
                x.bulk.pieceFaults.push_back(f);
                if (act.late) x.delayMs = *act.late;
                break;
            }
        }
    }
    // A message cleared by a pipe=1 fault is not sent at all.
    auto& items = answers.items;
    // This also takes out an ack or reply that short=0 has cut to nothing.
    items.erase(
        std::remove_if(items.begin(), items.end(),
                       [](const Answer& x) { return x.kind != Answer::Kind::Bulk && x.bytes.empty(); }),
        items.end());
}

FaultActions::Status FaultInjector::onStatusRequest(int32_t client, uint64_t now,
                                                    std::vector<Firing>& fired) {
    for (auto& a : armed_) {
        const auto& s = a.rule.select;
        if (a.rule.trigger != FaultRule::Trigger::StatusRequest || !ready(a, now)) continue;
        if (s.client && s.client != client) continue;
        if (++a.matches < s.nth) continue;
        // The first rule to fire decides the request, and rules armed after it do not count this
        // one.
        fire(a, fired);
        return a.rule.act.status;
    }
    return FaultActions::Status::None;
}

// Does not look at after= itself, so the caller has to wait for timerDue. An unknown id, a spent
// rule or one with another trigger gives empty effects and no firing.
DeviceEffects FaultInjector::fireTimer(int id, std::vector<Firing>& fired) {
    DeviceEffects e;
    Armed* a = find(id);
    if (!a || a->done || a->rule.trigger != FaultRule::Trigger::Timer) return e;
    fire(*a, fired);
    mergeDevice(e, a->rule.act);
    return e;
}

FlowFaults FaultInjector::onStage(int document, const std::string& stage, uint64_t now,
                                  std::vector<Firing>& fired) {
    FlowFaults r;
    for (auto& a : armed_) {
        const auto& s = a.rule.select;
        if (a.rule.trigger != FaultRule::Trigger::Flow || !ready(a, now)) continue;
        if (s.doc && s.doc != document) continue;
        if (!s.stage.empty() && s.stage != stage) continue;
        if (++a.matches < s.nth) continue;
        // Several rules may fire at one stage: their flow flags add up, while for each device
        // value the last armed rule that sets it wins.
        fire(a, fired);
        const auto& act = a.rule.act;
        r.jam = r.jam || act.jam;
        r.stall = r.stall || act.stall;
        r.doubleFeed = r.doubleFeed || act.doubleFeed;
        mergeDevice(r.device, act);
    }
    return r;
}

} // namespace cqsim
