// The flow clock and the road of each document: what is due next, and what each stage does.
#include "device/documentFlow.h"

namespace cqsim {
namespace {

// The flow ms after t0 at which a timed fault of the stack entry fires, if it has one.
std::optional<int64_t> timedFaultAt(const DocumentEntry& e, int which) {
    switch (which) {
    case kTimedJam:
        if (e.jam.where == FlowFault::Where::Track) return e.jam.atMs;
        break;
    case kTimedStall:
        if (e.stall.where == FlowFault::Where::Track) return e.stall.atMs;
        break;
    case kTimedError:
        if (e.error) return e.error->second;
        break;
    case kTimedLeave:
        if (e.leaveBus) return e.leaveBus->first;
        break;
    }
    return std::nullopt;
}

} // namespace

uint64_t DocumentFlow::flowTime(uint64_t now) const {
    const auto& f = s_.flow;
    uint64_t at = f.paused ? f.pausedAt : now;
    return at >= f.pausedTotal ? at - f.pausedTotal : 0;
}

uint64_t DocumentFlow::toClock(uint64_t flowMs) const {
    return flowMs + s_.flow.pausedTotal;
}

uint64_t DocumentFlow::stageDue(const DocumentRecord& d) const {
    Stage st = d.order[size_t(d.next)];
    int64_t at = int64_t(d.t0) + d.due[size_t(st)] + d.shift;
    return at < 0 ? 0 : uint64_t(at);
}

void DocumentFlow::consider(Due& best, Due c) const {
    if (c.clock < best.clock) best = c;
}

// The earliest thing due, whether or not it is due yet; Kind::None when nothing waits for the clock.
DocumentFlow::Due DocumentFlow::earliest(uint64_t now) const {
    const auto& f = s_.flow;
    Due best;
    if (f.run != FlowGroup::Run::None) consider(best, {Due::Kind::RunEnd, f.runUntil});
    if (f.paused) return best;
    const auto& t = s_.settings.timing;
    for (const auto& d : s_.documents) {
        const DocumentEntry* e = s_.entryOf(d);
        if (e && d.next > 0 && !d.timedFaultsDone[kTimedLeave] && e->leaveBus) // wherever the document is
            consider(best, {Due::Kind::TimedFault, toClock(d.t0 + uint64_t(e->leaveBus->first)), d.number,
                            kTimedLeave});
        if (d.pocketed || d.cleared || d.ejecting) continue;
        if (d.badge) {
            if (!d.badgeReady && !d.badgeRead)
                consider(best, {Due::Kind::Badge, toClock(d.t0 + uint64_t(t.badgeMs)), d.number});
            continue;
        }
        if (d.feederJam) {
            if (e && !d.timedFaultsDone[kTimedJam])
                consider(best, {Due::Kind::FeederJam, toClock(d.t0 + uint64_t(e->jam.atMs)), d.number});
            continue;
        }
        if (!d.inTrack && d.next > 0) continue;
        if (e && !d.silent && d.next > 0) // once fed
            for (int which = 0; which < kTimedLeave; ++which)
                if (!d.timedFaultsDone[which])
                    if (auto at = timedFaultAt(*e, which))
                        consider(best,
                                 {Due::Kind::TimedFault, toClock(d.t0 + uint64_t(*at)), d.number, which});
        if (d.hold == Hold::Decision)
            consider(best,
                     {Due::Kind::Decision, toClock(d.holdSince + uint64_t(t.decisionTimeoutMs)), d.number});
        if (d.hold == Hold::NoBank && bankFree()) consider(best, {Due::Kind::Stage, now, d.number});
        if (d.waiting() || d.next >= kStageCount) continue;
        Stage st = d.order[size_t(d.next)];
        if (f.statusPolls - d.pollMark < uint64_t(d.polls[size_t(st)])) continue; // waits for polls
        consider(best, {Due::Kind::Stage, toClock(stageDue(d)), d.number});
    }
    if (f.fastMode && f.nextFastFeed && canFastFeed())
        consider(best, {Due::Kind::FastFeed, toClock(*f.nextFastFeed)});
    return best;
}

void DocumentFlow::advance(uint64_t now) {
    // Every step fires one thing, which removes it or moves it on; the bound only guards a loop.
    for (int guard = 0; guard < 100000; ++guard) {
        Due d = earliest(now);
        if (d.kind == Due::Kind::None || d.clock > now) return;
        fire(d, now);
    }
    hooks_.flowWarning("flow", "the document flow did not settle");
}

std::optional<uint64_t> DocumentFlow::nextDeadline(uint64_t now) const {
    Due d = earliest(now);
    if (d.kind == Due::Kind::None) return std::nullopt;
    return d.clock;
}

void DocumentFlow::fire(const Due& due, uint64_t now) {
    auto& f = s_.flow;
    DocumentRecord* d = s_.document(due.document);
    switch (due.kind) {
    case Due::Kind::None:
        return;
    case Due::Kind::RunEnd:
        if (f.run == FlowGroup::Run::Eject) {
            for (int n : std::vector<int>(f.track))
                if (DocumentRecord* x = s_.document(n)) {
                    x->ejecting = false;
                    for (int which = 0; which < kTimedLeave; ++which)
                        x->timedFaultsDone[which] = true; // what was still to come goes with it
                    pocket(*x, 0, now);
                }
            f.errorLatch = 0;
        }
        f.run = FlowGroup::Run::None;
        f.runUntil = 0;
        return;
    case Due::Kind::FastFeed: {
        // Fed at its time (or once the track had room), even when the engine got to it later.
        uint64_t at = std::max(toClock(*f.nextFastFeed), f.trackFreedAt);
        f.nextFastFeed.reset();
        startOne(std::min(at, now));
        return;
    }
    case Due::Kind::Badge:
        d->badgeReady = true;
        return;
    case Due::Kind::FeederJam:
        d->timedFaultsDone[kTimedJam] = true;
        d->jammed = true;
        f.errorLatch |= 0x8000;
        f.feederFrontJammed = true;
        return;
    case Due::Kind::TimedFault:
        fireTimedFault(*d, due.which, now);
        return;
    case Due::Kind::Decision:
        d->decisionTaken = true; // no restart came: it goes on with the packet it has
        release(*d, now);
        return;
    case Due::Kind::Stage:
        if (d->hold == Hold::NoBank) {
            release(*d, now);
            return;
        }
        fireStage(*d, now);
        return;
    }
}

void DocumentFlow::fireTimedFault(DocumentRecord& d, int which, uint64_t now) {
    d.timedFaultsDone[which] = true;
    const DocumentEntry* e = s_.entryOf(d);
    if (!e) return;
    if (which != kTimedLeave && !d.inTrack) return; // ejected or cleared meanwhile
    switch (which) {
    case kTimedJam:
        jam(d, now);
        break;
    case kTimedStall:
        d.stalled = true;
        stop(d, Hold::Stall, now);
        break;
    case kTimedError:
        s_.flow.errorLatch |= e->error->first;
        d.errorStopped = true;
        stop(d, Hold::Error, now);
        break;
    case kTimedLeave:
        hooks_.leaveBus(e->leaveBus->second);
        break;
    }
}

// A stage may have to wait: for the restart's decision before the endorsement, for a free bank before
// the images, for the release of a TouchAndGo document before the pocket.
bool DocumentFlow::holdBeforeStage(DocumentRecord& d, Stage stage, uint64_t now) {
    if (d.silent) return false;
    Hold why = Hold::None;
    if (stage == Stage::Endorse && d.packet.endorseAndRestart() && !d.decisionTaken)
        why = Hold::Decision;
    else if (stage == Stage::Images && !d.holdsBank && !bankFree())
        why = Hold::NoBank;
    else if (stage == Stage::Pocket && d.packet.touchAndGo() && !d.released)
        why = Hold::TouchAndGo;
    if (why == Hold::None) return false;
    stop(d, why, now);
    return true;
}

void DocumentFlow::stop(DocumentRecord& d, Hold why, uint64_t now) {
    d.hold = why;
    d.holdSince = flowTime(now);
}

// The document goes on; the rest of its road moves by the time it stood still. A stage it waited for
// is due at once.
void DocumentFlow::release(DocumentRecord& d, uint64_t now) {
    if (d.hold == Hold::None) return;
    uint64_t ft = flowTime(now);
    if (ft > d.holdSince) d.shift += int64_t(ft - d.holdSince);
    d.hold = Hold::None;
}

void DocumentFlow::jam(DocumentRecord& d, uint64_t now) {
    d.jammed = true;
    s_.flow.errorLatch |= 0x8000;
    stop(d, Hold::Jam, now);
}

void DocumentFlow::fireStage(DocumentRecord& d, uint64_t now) {
    if (d.next >= kStageCount) return;
    Stage stage = d.order[size_t(d.next)];
    if (holdBeforeStage(d, stage, now)) return;
    // A stage that waited only for its time happened at its time, even when the engine got to it later.
    uint64_t due = toClock(stageDue(d));
    uint64_t at = d.polls[size_t(stage)] > 0 || due > now ? now : due;
    if (stage == Stage::Fed) { // in the track from here on, whatever befalls it
        d.inTrack = true;
        d.stageAt[size_t(stage)] = at;
        d.pollMark = s_.flow.statusPolls;
        ++d.next;
    }
    if (!d.silent) {
        StageFaults sf = hooks_.stageReached(d.number, stage);
        if (sf.jam) return jam(d, now);
        if (sf.stall) {
            d.stalled = true;
            return stop(d, Hold::Stall, now);
        }
        if (sf.doubleFeed) return doubleFeed(d, now);
    }
    if (stage == Stage::Fed) return;
    const DocumentEntry* e = s_.entryOf(d);
    const auto& caps = s_.settings.device.identity.capabilities;
    d.stageAt[size_t(stage)] = at;
    d.pollMark = s_.flow.statusPolls;
    ++d.next;
    switch (stage) {
    case Stage::Fed:
        break;
    case Stage::CodeLine:
        if (d.silent || !e) break;
        if (e->doubleFeed) {
            --d.next; // the code line never comes
            d.stageAt[size_t(stage)].reset();
            return doubleFeed(d, now);
        }
        if (e->codeLineFault == DocumentEntry::CodeLineFault::Missing) break;
        if (e->codeLineFault == DocumentEntry::CodeLineFault::Error) {
            s_.flow.errorLatch |= 0x400;
            ++s_.codeLineErrors;
            break;
        }
        d.codeLineReady = d.packet.wantsCodeLine();
        break;
    case Stage::Deco:
        if (!d.silent) d.deco = true;
        break;
    case Stage::Endorse: {
        if (d.silent) break;
        const Endorsement& en = d.packet.endorsement;
        d.endorsed = true;
        if (en.empty()) break;
        if (!(caps & kCapEndorser)) {
            hooks_.flowWarning("endorser", "document " + std::to_string(d.number) + " asks to print \"" +
                                               en.text + "\" without an endorser");
            break;
        }
        d.endorsementPrinted = en.text;
        d.endorsementFlags = en.flagsForm ? uint8_t(en.flags | 0x80) : 0;
        s_.parameters.endorserCharacters += uint32_t(en.text.size());
        break;
    }
    case Stage::Images:
        if (d.silent) break;
        d.images = true;
        d.holdsBank = true;
        break;
    case Stage::Pocket:
        pocket(d, d.pocket, at);
        break;
    }
}

void DocumentFlow::leaveTrack(DocumentRecord& d) {
    d.inTrack = false;
    d.hold = Hold::None;
    auto& t = s_.flow.track;
    for (auto it = t.begin(); it != t.end(); ++it)
        if (*it == d.number) {
            t.erase(it);
            break;
        }
}

void DocumentFlow::pocket(DocumentRecord& d, int p, uint64_t now) {
    leaveTrack(d);
    if (const DocumentEntry* e = s_.entryOf(d)) {
        static const char* names[] = {"Jam", "Stall", "Error"};
        for (int which = 0; which < kTimedLeave; ++which)
            if (!d.timedFaultsDone[which] && timedFaultAt(*e, which) && !d.silent) {
                d.timedFaultsDone[which] = true;
                hooks_.flowWarning("flow", "[" + e->section + "] " + names[which] + " at " +
                                               std::to_string(*timedFaultAt(*e, which)) +
                                               " ms comes after the pocket; it never fires");
            }
    }
    d.pocketed = true;
    d.pocket = p;
    s_.flow.trackFreedAt = std::max(s_.flow.trackFreedAt, now);
    d.next = kStageCount;
    if (!d.stageAt[size_t(Stage::Pocket)]) d.stageAt[size_t(Stage::Pocket)] = now;
    ++s_.flow.pockets[p].count;
}

} // namespace cqsim
