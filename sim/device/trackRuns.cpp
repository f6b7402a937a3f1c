// What commands do to the documents already on their way: reset, eject and calibration runs, restarts
// and late changes; and the test's hands on the track (clearing it, pausing the flow).
#include "device/documentFlow.h"

namespace cqsim {

void DocumentFlow::reset(uint64_t now) {
    auto& f = s_.flow;
    f.errorLatch = 0;
    stopFastMode();
    for (auto& d : s_.documents) {
        d.codeLineReady = false;
        d.badgeReady = false;
        if (d.badge) d.badgeRead = true; // a badge not yet ready is forgotten too
        d.decoTaken = true;
        if (d.images) d.imagesTaken = true;
        if (!d.presented) d.holdsBank = false;
        if (d.feederJam && !d.timedFaultsDone[kTimedJam]) { // it never got going: the entry feeds normally next
            d.timedFaultsDone[kTimedJam] = true;
            f.feederFrontJammed = true;
        }
    }
    for (int n : f.track) {
        DocumentRecord* d = s_.document(n);
        if (!d) continue;
        // Whatever stands in the track is forgotten: its pictures are never shown for a later document.
        d->silent = true;
        if (d->jammed || d->stalled || d->hold == Hold::DoubleFeed) continue; // it stays where it stopped
        release(*d, now);
    }
}

void DocumentFlow::eject(uint64_t now) {
    auto& f = s_.flow;
    f.run = FlowGroup::Run::Eject;
    f.runUntil = now + uint64_t(s_.settings.timing.ejectMs);
    for (int n : f.track)
        if (DocumentRecord* d = s_.document(n)) d->ejecting = true;
}

void DocumentFlow::calibrate(uint64_t now) {
    auto& f = s_.flow;
    if (f.run == FlowGroup::Run::Eject) return; // the eject goes on
    f.run = FlowGroup::Run::Calibration;
    f.runUntil = now + uint64_t(s_.settings.timing.calibrationMs);
}

void DocumentFlow::applyRestart(DocumentRecord& d, const ScanPacket& p) {
    if (!d.pocketForced) d.pocket = p.pocket & 1;
    d.packet.pocket = p.pocket;
    d.packet.endorsement = p.endorsement;
}

void DocumentFlow::packetArrived(uint64_t now) {
    const ScanPacket& p = s_.parameters.current.decoded;
    // A TouchAndGo document that waits for its decision takes the restart's pocket and endorsement.
    for (int n : s_.flow.track) {
        DocumentRecord* d = s_.document(n);
        if (d && d->packet.touchAndGo() && d->images && !d->released && !d->silent) {
            applyRestart(*d, p);
            if (d->endorsed && !d->endorsementPrinted.empty() && !p.endorsement.empty())
                d->endorsementPrinted = p.endorsement.text;
            return;
        }
    }
    // Endorse and restart: the oldest document still before its endorsement takes the decision.
    for (int n : s_.flow.track) {
        DocumentRecord* d = s_.document(n);
        if (!d || !d->packet.endorseAndRestart() || d->decisionTaken || d->endorsed || d->silent) continue;
        d->decisionTaken = true;
        applyRestart(*d, p);
        if (d->hold == Hold::Decision) release(*d, now);
        return;
    }
}

void DocumentFlow::lateChange(const Endorsement& e) {
    for (auto it = s_.documents.rbegin(); it != s_.documents.rend(); ++it) {
        if (it->badge || it->feederJam) continue;
        if (!it->endorsed && !it->silent) it->packet.endorsement = e;
        return; // only the last started document
    }
}

void DocumentFlow::clearTrack() {
    auto& f = s_.flow;
    for (int n : f.track)
        if (DocumentRecord* d = s_.document(n)) {
            d->inTrack = false;
            d->cleared = true;
            d->hold = Hold::None;
            d->ejecting = false;
        }
    f.track.clear();
    f.run = FlowGroup::Run::None;
    f.runUntil = 0;
}

void DocumentFlow::pause(uint64_t now) {
    auto& f = s_.flow;
    if (f.paused) return;
    f.paused = true;
    f.pausedAt = now;
}

void DocumentFlow::resume(uint64_t now) {
    auto& f = s_.flow;
    if (!f.paused) return;
    f.paused = false;
    if (now > f.pausedAt) f.pausedTotal += now - f.pausedAt;
}

} // namespace cqsim
