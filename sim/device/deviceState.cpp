/*
 * Finds, counts and lets go of document records. Numbers run without gaps from firstNumber, so a
 * number's offset from it is its index in the deque; removing the front record and raising
 * firstNumber must therefore go together.
 */
#include "device/deviceState.h"

namespace cqsim {

const char* stageName(Stage s) {
    static const char* names[kStageCount] = {"fed", "codeline", "deco", "endorse", "images", "pocket"};
    return names[int(s)];
}

int DeviceState::feederDocuments() const {
    if (!flow.stack) return 0;
    int n = 0;
    for (size_t index : flow.feeder)
        if (flow.stack->docs[index].kind == DocumentEntry::Kind::Document) ++n;
    return n;
}

DocumentRecord* DeviceState::document(int number) {
    if (number < firstNumber || number >= nextNumber()) return nullptr;
    return &documents[size_t(number - firstNumber)];
}

const DocumentRecord* DeviceState::document(int number) const {
    if (number < firstNumber || number >= nextNumber()) return nullptr;
    return &documents[size_t(number - firstNumber)];
}

void DeviceState::retireFinished(size_t keep) {
    auto finished = [&](const DocumentRecord& d) {
        if (!(d.pocketed || d.cleared) || d.inTrack || d.presented || d.holdsBank || d.waiting()) return false;
        if (d.number == flow.presented || d.number == memory.band.document) return false;
        const DocumentEntry* e = entryOf(d);
        return !(e && e->leaveBus && !d.timedFaultsDone[kTimedLeave]); // a leave still to come
    };
    size_t done = 0;
    for (const auto& d : documents) done += finished(d);
    // Records leave from the front alone, so one unfinished document holds back the finished ones
    // behind it and more than keep can remain. With keep 100 and 102 finished, at most two go.
    while (done > keep && !documents.empty() && finished(documents.front())) {
        retired.add(documents.front());
        documents.pop_front();
        ++firstNumber;
        --done;
    }
}

void RetiredCounts::add(const DocumentRecord& d) {
    if (d.stageAt[size_t(Stage::Fed)]) ++fed;
    // The mask keeps the index within the two counters.
    if (d.pocketed) ++pocketed[d.pocket & 1];
    if (d.jammed) ++jams;
    if (d.doubleFed) ++doubleFeeds;
    presentations += uint64_t(d.presentations);
}

// Null when the record has no stack or its index lies past the entries, so callers must test the
// result.
const DocumentEntry* DeviceState::entryOf(const DocumentRecord& d) const {
    if (!d.stack || d.stackIndex >= d.stack->docs.size()) return nullptr;
    return &d.stack->docs[d.stackIndex];
}

} // namespace cqsim
