/*
 * Computes the status word afresh from the device state at each call and changes nothing, so a bit
 * clears as soon as the state behind it does. One pass over the documents gathers the per-document
 * bits and counts untaken images; pockets, busy time and the error latch are added after it.
 */
#include "device/statusWord.h"

namespace cqsim {
namespace {

// A limit of 0 or less switches the counting off; the pocket is then full only by its flag.
bool pocketFull(const PocketState& p) {
    return p.full || (p.limit > 0 && p.count >= p.limit);
}
// With limit 100 and margin 10 the warning shows from 90 to 99 documents; at 100 the full state
// replaces it.
bool pocketWarning(const PocketState& p) {
    return !pocketFull(p) && p.limit > 0 && p.count >= p.limit - p.warnMargin;
}

} // namespace

StatusWord currentStatus(const DeviceState& s, uint64_t now) {
    if (s.flow.statusOverride) return {s.flow.statusOverride->first, s.flow.statusOverride->second};
    StatusWord w;
    const auto& f = s.flow;
    if (s.feederDocuments() > 0) w.stat |= kDocInFeeder;
    // A running eject or calibration counts as a document in the track even when the track is
    // empty.
    if (!f.track.empty() || f.run != FlowGroup::Run::None) w.stat |= kDocInTrack;
    uint16_t untaken = 0;
    for (const auto& d : s.documents) {
        if ((d.codeLineReady && !d.codeLineRead) || (d.badgeReady && !d.badgeRead)) w.stat |= kCodeLineReady;
        if (d.badgeReady && !d.badgeRead) {
            w.stat |= kCodeLineBadge;
            const DocumentEntry* e = s.entryOf(d);
            if (e && e->badgeError) w.stat |= kCodeLineError;
        }
        if (d.inTrack && !d.endorsementPrinted.empty()) w.stat |= kIndorserComplete;
        if (d.inTrack && d.waiting()) w.stat |= kDocumentStopped;
        if (d.deco && !d.decoTaken) w.stat |= kImageDecoReady;
        if (d.images && !d.imagesTaken) ++untaken;
    }
    if (untaken) w.stat |= kImageReady;
    if (pocketWarning(f.pockets[0])) w.stat |= kPocket0Warning;
    if (pocketWarning(f.pockets[1])) w.stat |= kPocket1Warning;
    if (f.busyUntil > now) w.stat |= kNotReady;
    uint16_t full =
        (pocketFull(f.pockets[0]) ? kPocket0Full : 0) | (pocketFull(f.pockets[1]) ? kPocket1Full : 0);
    // The detail has one meaning at a time: error bits win, and the number of untaken documents
    // shows only without an error, although kImageReady stays set in both cases.
    if (f.errorLatch || full) {
        w.stat |= kCqError;
        w.subst = f.errorLatch | full;
    } else if (untaken) {
        w.subst = untaken;
    }
    return w;
}

std::string statusBitNames(uint16_t stat) {
    static const std::pair<uint16_t, const char*> names[] = {
        {kDocInFeeder, "DOC_IN_FEEDER"},
        {kDocInTrack, "DOC_IN_TRACK"},
        {kCodeLineReady, "CODE_LINE_READY"},
        {kIndorserComplete, "INDORSER_COMPLETE"},
        {kImageReady, "IMAGE_READY"},
        {kDocumentStopped, "DOCUMENT_STOPPED"},
        {kCodeLineError, "CODE_LINE_ERROR"},
        {kCodeLineBadge, "CODE_LINE_BADGE"},
        {kImageDecoReady, "IMAGE_DECO_READY"},
        {kPocket1Warning, "POCKET1_WARNING"},
        {kPocket0Warning, "POCKET0_WARNING"},
        {kNotReady, "NOT_READY"},
        {kCqError, "CQ_ERROR"},
    };
    std::string r;
    // Bits without a name are dropped, so 0x0100 alone, which an override can set, reads "0".
    for (const auto& [bit, name] : names)
        if (stat & bit) r += (r.empty() ? "" : "|") + std::string(name);
    return r.empty() ? "0" : r;
}

} // namespace cqsim
