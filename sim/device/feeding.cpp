// Feeding: the start command, the automatic feeds of fast mode, and a double feed.
#include "device/documentFlow.h"
#include "device/statusWord.h"

#include <algorithm>

namespace cqsim {
namespace {

bool pocketFull(const PocketState& p) {
    return p.full || (p.limit > 0 && p.count >= p.limit);
}

// The stage times of an entry, with the per-document overrides; ImageFirst brings the images before the
// code line (the images 100 ms before the code line's time, the code line at the deco time).
void planRoad(DocumentRecord& d, const DocumentEntry& e, const TimingSettings& t) {
    auto& due = d.due;
    auto& polls = d.polls;
    due[size_t(Stage::Fed)] = 0;
    due[size_t(Stage::CodeLine)] = e.codeLineMs.value_or(t.codeLineMs);
    due[size_t(Stage::Deco)] = e.decoMs.value_or(t.decoMs);
    due[size_t(Stage::Endorse)] = t.endorseMs;
    due[size_t(Stage::Images)] = e.imageMs.value_or(t.imageMs);
    due[size_t(Stage::Pocket)] = e.pocketMs.value_or(t.pocketMs);
    polls[size_t(Stage::Fed)] = 0;
    polls[size_t(Stage::CodeLine)] = e.codeLinePolls.value_or(t.codeLinePolls);
    polls[size_t(Stage::Deco)] = e.decoPolls.value_or(t.decoPolls);
    polls[size_t(Stage::Endorse)] = t.endorsePolls;
    polls[size_t(Stage::Images)] = e.imagePolls.value_or(t.imagePolls);
    polls[size_t(Stage::Pocket)] = e.pocketPolls.value_or(t.pocketPolls);
    if (e.imageFirst) {
        int64_t codeLine = due[size_t(Stage::CodeLine)];
        due[size_t(Stage::Images)] = std::max<int64_t>(0, codeLine - 100);
        due[size_t(Stage::CodeLine)] = due[size_t(Stage::Deco)];
    }
    // The pocket comes last, whatever the times say.
    int64_t latest = 0;
    for (int s = 0; s < kStageCount - 1; ++s)
        latest = std::max(latest, due[size_t(s)]);
    due[size_t(Stage::Pocket)] = std::max(due[size_t(Stage::Pocket)], latest);
    std::stable_sort(d.order.begin(), d.order.end() - 1,
                     [&](Stage a, Stage b) { return due[size_t(a)] < due[size_t(b)]; });
}

} // namespace

std::string DocumentFlow::startRefusal() const {
    const auto& f = s_.flow;
    if (f.feeder.empty() || !f.stack) return "the feeder is empty";
    if (f.run != FlowGroup::Run::None) return "the track is busy with an eject or a calibration";
    if (f.errorLatch) return "an error is latched";
    size_t inFlight = f.track.size();
    for (const auto& d : s_.documents)
        if (d.feederJam && !d.timedFaultsDone[kTimedJam]) ++inFlight;
    if (inFlight >= size_t(s_.settings.device.trackCapacity)) return "the track is full";
    const DocumentEntry& e = f.stack->docs[f.feeder.front()];
    if (e.kind == DocumentEntry::Kind::Document) {
        int p = e.pocket.value_or(s_.parameters.current.decoded.pocket & 1);
        if (pocketFull(f.pockets[p])) return "pocket " + std::to_string(p) + " is full";
    }
    return {};
}

int DocumentFlow::start(uint64_t now) {
    if (!s_.parameters.current.received)
        hooks_.flowWarning("packet", "a document started before any scan parameters came");
    const ScanPacket& p = s_.parameters.current.decoded;
    bool fast = p.fastMode();
    s_.flow.fastMode = fast;
    s_.flow.nextFastFeed.reset();
    return startOne(now);
}

void DocumentFlow::stopFastMode() {
    s_.flow.fastMode = false;
    s_.flow.nextFastFeed.reset();
}

bool DocumentFlow::canFastFeed() const {
    const auto& f = s_.flow;
    if (!f.stack || f.feeder.empty() || s_.firmware.loaderMode) return false;
    if (f.stack->docs[f.feeder.front()].kind != DocumentEntry::Kind::Document) return false;
    return startRefusal().empty();
}

DocumentRecord& DocumentFlow::newRecord(size_t stackIndex, uint64_t now) {
    // A long-lived simulator keeps the records of the documents still on their way and of the latest ones.
    s_.retireFinished(kKeptFinishedDocuments);
    DocumentRecord d;
    d.stack = s_.flow.stack;
    d.stackIndex = stackIndex;
    d.number = s_.nextNumber();
    d.t0 = flowTime(now);
    d.t0Clock = now;
    d.packetAtStart = s_.parameters.current;
    d.packet = d.packetAtStart.decoded;
    s_.documents.push_back(std::move(d));
    return s_.documents.back();
}

// Takes the entry at the front of the feeder: a badge, a document, or a document that jams in the feeder.
int DocumentFlow::startOne(uint64_t now) {
    auto& f = s_.flow;
    size_t index = f.feeder.front();
    const DocumentEntry& e = f.stack->docs[index];
    bool feederJam = e.kind == DocumentEntry::Kind::Document && e.jam.where == FlowFault::Where::Feeder &&
                     !f.feederFrontJammed;
    if (!feederJam) {
        f.feeder.pop_front();
        f.feederFrontJammed = false;
    }
    f.feederTouched = true;
    DocumentRecord& d = newRecord(index, now);
    int number = d.number;
    if (e.kind == DocumentEntry::Kind::Badge) {
        d.badge = true;
        d.next = kStageCount;
    } else if (feederJam) {
        d.feederJam = true;
        d.next = kStageCount;
    } else {
        planRoad(d, e, s_.settings.timing);
        d.pocketForced = e.pocket.has_value();
        d.pocket = e.pocket.value_or(d.packet.pocket & 1);
        f.track.push_back(number);
        if (f.fastMode) f.nextFastFeed = d.t0 + uint64_t(s_.settings.timing.fastFeedGapMs);
    }
    hooks_.documentStarted(number, e);
    return number;
}

// The next document of the feeder comes along with this one: both stop, and the device reports it.
void DocumentFlow::doubleFeed(DocumentRecord& d, uint64_t now) {
    auto& f = s_.flow;
    d.doubleFed = true;
    stop(d, Hold::DoubleFeed, now);
    f.errorLatch |= 0x4000;
    if (f.feeder.empty() || f.stack->docs[f.feeder.front()].kind != DocumentEntry::Kind::Document) return;
    size_t index = f.feeder.front();
    f.feeder.pop_front();
    f.feederFrontJammed = false;
    DocumentRecord& other = newRecord(index, now);
    int number = other.number;
    other.next = kStageCount;
    other.inTrack = true;
    other.stageAt[size_t(Stage::Fed)] = now;
    other.pocket = d.pocket;
    stop(other, Hold::DoubleFeed, now);
    f.track.push_back(number);
}

} // namespace cqsim
