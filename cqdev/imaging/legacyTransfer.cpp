// The legacy image mode's transfers of one side as three colour planes.
#include "allocator.h"
#include "deviceCommands.h"
#include "deviceInfo.h"
#include "imageTransfer.h"
#include "keptLines.h"
#include "linkState.h"
#include "pixelConversion.h"
#include "previewTransfer.h"
#include "settingsFile.h"
#include "shadingCorrection.h"
#include "sideGeometry.h"
#include "traceLog.h"
#include "transferBlocks.h"

#include "cameraGains.h"

#include <algorithm>
#include <cstring>

// Replaces sample 416 of each line by the truncated mean of its neighbours: 100 and 103 give 101.
// Lines shorter than 418 samples lack the right-hand neighbour, so such a plane is left unchanged.
void repairSample416(uint8_t* plane, int cb, int lines) {
    if (!plane || cb < 418) return;
    for (int l = 0; l < lines; ++l) {
        uint8_t* line = plane + size_t(l) * size_t(cb);
        line[416] = uint8_t((line[415] + line[417]) / 2);
    }
}

namespace {

// Bases to which the plane number is added: plane 1 sent first is posted as 0x341, or as 0xB41
// when cut. The second packet uses 769 or 770, that is 0x301 or 0x302.
constexpr uint32_t kCodeFirst = 0x340, kCodeFirstCut = 0xB40, kCodeLast = 0x700;

int documentOf(const SideRecord* s) {
    return int(s->mainDescriptor.DocNumber);
}

// The other two planes after the first, in order.
void laterPlanes(int p1, int& p2, int& p3) {
    p2 = p1 == 1 ? 2 : 1;
    p3 = p1 == 1 || p1 == 2 ? 3 : 2;
}

// A plane buffer of the slot (index plane - 1) for `bytes` bytes.
uint8_t* planeBuffer(SideRecord* slot, int plane, uint64_t bytes) {
    // p refers to the slot's own entry, so a second request for the same plane invalidates the
    // pointer returned earlier. If the size is refused or the allocation fails, the entry becomes
    // null, which keeps the next call from freeing the old buffer again.
    uint8_t*& p = slot->legacyPlanes[plane - 1];
    if (p) freeCounted(p);
    p = bytes + 8 <= kMaxSideBytes ? static_cast<uint8_t*>(allocRetry(size_t(bytes + 8))) : nullptr;
    if (p) std::memset(p, 0, size_t(bytes + 8));
    return p;
}

enum class ReadResult { Done, Refused, BlockFailed, NoMemory };

// Reads `bytes` pixel bytes from address as darkness values (inverted, or unpacked in the sixteen-level
// mode), servicing a pending parameter change between blocks; blocks counts the blocks read.
ReadResult readPlane(SideRecord* slot, uint32_t address, uint8_t* dest, uint64_t bytes, int& blocks) {
    blocks = 0;
    if (kovaSetAddrE(address, 0) < 0) return ReadResult::Refused;
    const bool packed = deviceInfo().grayScale16 != 0;
    // A packed byte yields two samples, so 10000 samples need 5000 received bytes. They go through
    // a temporary buffer, and out advances by twice each block's size to keep the unpacked blocks
    // contiguous in dest.
    const uint64_t received = packed ? bytes / 2 : bytes;
    uint8_t* in = packed ? static_cast<uint8_t*>(allocRetry(size_t(received ? received : 1))) : dest;
    if (!in) return ReadResult::NoMemory;
    uint8_t* out = dest;
    int r = readBlocks(in, received, uint32_t(std::max(slot->transferBlock, int32_t(slot->columnBytes))),
                       PendingRequests::Modify, blocks, [&](uint8_t* data, uint32_t n) {
                           if (packed) {
                               unpack16(data, n, out);
                               out += 2 * size_t(n);
                           } else {
                               invertBytes(data, n);
                           }
                           return true;
                       });
    if (packed) freeCounted(in);
    return r < 0 ? ReadResult::BlockFailed : ReadResult::Done;
}

// The failure of a plane's read: the first plane's texts, or those of the second and third.
int planeFailure(SideRecord* slot, ReadResult r, bool first, int blocks) {
    const int doc = documentOf(slot), side = slot->sideId;
    // The flag first changes the text only for Refused; the other failures read the same for each
    // plane.
    switch (r) {
    case ReadResult::Refused:
        if (first) return transferFailure(kErrorSetAddress, true, "EM\tdoKovaRecCut [%04d, %d] Error CQS transfer", doc, side);
        return transferFailure(kErrorSetAddress, true, "EM\tdoKovaRecOVTCPreview [%04d, %d] Error CQS transfer second",
                               doc, side);
    case ReadResult::BlockFailed:
        return transferFailure(kErrorBlock, false, "EM\tdoKovaRecCut [%04d, %d] Error CQS transfer block %d", doc, side,
                               blocks);
    default:
        return transferFailure(kErrorInternal, false, "EM\tdoKovaRecCut [%04d, %d] Error CQS transfer", doc, side);
    }
}

bool geometryFits(SideRecord* slot, const char* routine, int64_t lines) {
    // The signs are tested before the product, which is taken in 64 bits, so an oversized side is
    // refused rather than wrapped. The failure is already reported here, so threeAreas just
    // returns -1.
    const int64_t cb = slot->columnBytes;
    if (cb > 0 && lines > 0 && cb * lines <= int64_t(kMaxSideBytes) && slot->transferBlock >= 0) return true;
    transferFailure(kErrorInternal, false, "EM\t%s [%04d, %d] Error side geometry %d x %d", routine,
                    documentOf(slot), int(slot->sideId), int(cb), int(lines));
    return false;
}

bool post(SideRecord* slot, uint32_t code, uint8_t* data, int lines, const char* routine, int block) {
    const uint32_t bytes = uint32_t(lines) * uint32_t(slot->columnBytes);
    if (postBucket(slot, code, data, bytes, uint32_t(lines))) return true;
    slot->lastPacket = 0;
    transferFailure(kErrorInternal, false, "EM\t%s [%04d, %d] Error bucket retrieval block %d", routine,
                    documentOf(slot), int(slot->sideId), block);
    return false;
}

// The document part of the first plane of a cut side (the whole plane when the cut keeps nothing
// inside it).
int cutPlane(SideRecord* slot, const uint8_t* plane, int planeLines, int lines, const char* routine, int& start) {
    // cutSideLines writes start, so the fallback must reset it as well as return the full count.
    // With 1000 plane lines, start 900 and kept 200 would run to 1100 and are replaced by 0 and
    // 1000.
    int kept = cutSideLines(plane, slot->columnBytes, planeLines, lines, slot->planeIndex,
                            slot->mainDescriptor.ResolutionX, slot->mainDescriptor.Flags, start);
    if (kept >= 1 && start + kept <= planeLines) return kept;
    logPrintf("W\t%s [%04d, %d] nothing kept by the cut, side kept whole", routine, documentOf(slot), int(slot->sideId));
    start = 0;
    return planeLines;
}

// The placed width for the kept lines of one plane.
void placeLines(SideRecord* slot, int kept) {
    const int lineOffset = std::max(slot->lineOffset, 0);
    slot->linesAfterCut = int16_t(kept);
    // With lineOffset 10 and transferLines 800, 1000 kept lines leave the width at 800, while 700
    // kept lines reduce it to 690.
    slot->placedWidth = lineOffset + slot->transferLines <= kept ? slot->transferLines : kept - lineOffset;
    computeSideOffsets(slot);
}

// The three memory areas: plane p1 read (lines1 lines at address1), its kept part from line `start`,
// `kept` lines long, then the other two planes at their areas from the same line.
int threeAreas(SideRecord* slot, uint32_t address, uint32_t stride, int p1, bool cut) {
    if (!slot || p1 < 1 || p1 > 3) return -1;
    const int doc = documentOf(slot), side = slot->sideId;
    const char* routine = cut ? "doKovaRecCutLegacy" : "doKovaRecLegacy";
    logTrace(0x2, " M\tdoKovaRecCut\t[%04d, %d, %x] Start CQS transfer ...", doc, side, address);
    if (RSet.OnlineDisplay == 2 && slot->previewFlag == 1)
        doKovaRecOVTCPreview(slot, address, stride, p1, cut ? 1 : 0, slot->planeIndex);
    const int cb = slot->columnBytes;
    const int lineOffset = std::max(slot->lineOffset, 0);
    const int planeLines = slot->maximumLines / 2;
    // The lines read of the first plane: the plane's lines from the line offset (all of them when cut).
    const int lines1 = cut ? std::min(planeLines, (slot->transferLines + lineOffset) / 2)
                           : std::min(planeLines - lineOffset, slot->transferLines / 2);
    if (!geometryFits(slot, routine, lines1)) return -1;
    const uint32_t skip = cut ? 0 : uint32_t(lineOffset) * uint32_t(cb);
    slot->bytesToPlace = uint32_t(lines1) * uint32_t(cb);
    uint8_t* plane = planeBuffer(slot, p1, uint64_t(lines1) * uint64_t(cb));
    if (!plane) return transferFailure(kErrorInternal, false, "EM\tdoKovaRecCut [%04d, %d] Error CQS transfer", doc, side);
    int blocks = 0;
    ReadResult read = readPlane(slot, address + skip + uint32_t(p1 - 1) * stride, plane,
                                uint64_t(lines1) * uint64_t(cb), blocks);
    if (read != ReadResult::Done) return planeFailure(slot, read, true, blocks);
    int start = 0, kept = lines1;
    if (cut) {
        kept = cutPlane(slot, plane, lines1, lines1, routine, start);
    }
    placeLines(slot, kept);
    // The repair follows the cut, so cutPlane sees sample 416 as it was read, and only the lines
    // to be posted are changed.
    repairSample416(plane + size_t(start) * cb, cb, kept);
    slot->lastPacket = 0;
    if (!post(slot, (cut ? kCodeFirstCut : kCodeFirst) + uint32_t(p1), plane + size_t(start) * cb, kept, routine, 1))
        return -1;
    int p2, p3;
    laterPlanes(p1, p2, p3);
    // At most one term is non-zero: skip is 0 when cutting, start is 0 otherwise. The later
    // buffers therefore begin with the first kept line, while the first plane's buffer begins with
    // the first line read.
    const uint32_t from = skip + uint32_t(start) * uint32_t(cb);
    const struct {
        int plane;
        uint32_t code;
    } rest[] = {{p2, uint32_t(p1 == 1 ? 770 : 769)}, {p3, kCodeLast + uint32_t(p3)}};
    for (const auto& r : rest) {
        uint8_t* data = planeBuffer(slot, r.plane, uint64_t(kept) * uint64_t(cb));
        if (!data) return transferFailure(kErrorInternal, false, "EM\tdoKovaRecCut [%04d, %d] Error CQS transfer", doc, side);
        read = readPlane(slot, address + from + uint32_t(r.plane - 1) * stride, data, uint64_t(kept) * uint64_t(cb),
                         blocks);
        if (read != ReadResult::Done) return planeFailure(slot, read, false, blocks);
        repairSample416(data, cb, kept);
        // In this table only the third packet's code reaches kCodeLast (0x702 or 0x703). The first
        // cut code, 0xB40 plus the plane, would pass the test too, so it cannot be reused for the
        // first packet.
        if (r.code >= kCodeLast) slot->lastPacket = 1;
        if (!post(slot, r.code, data, kept, routine, r.plane)) return -1;
    }
    logTrace(0x2, " M\tdoKovaRecCut\t[%04d, %d] End CQS transfer ...", doc, side);
    return 1;
}

// Line triplets: the raw side read whole, shaded or inverted, split into the three planes.
int triplets(SideRecord* slot, bool cut) {
    if (!slot) return -1;
    LinkState& ls = linkState();
    const int doc = documentOf(slot), side = slot->sideId;
    const char* routine = cut ? "dokovaRecCutCBar" : "doKovaRecOVTBar";
    // The bucket failures name the cut routine for its first plane, else this one.
    const char* bucketRoutine = "doKovaOVTCBar";
    ls.transferRunning = 1;
    logTrace(0x2, " M\t%s\t[%04d, %d, %x] Start CQS transfer ...", routine, doc, side, 0u);
    const int cb = slot->columnBytes;
    const int64_t lines = int64_t(slot->transferLines) + std::max(slot->lineOffset, 0);
    computeSideOffsets(slot);
    // One or two lines pass geometryFits but would give planes of zero lines, so they fail here.
    if (!geometryFits(slot, routine, lines) || lines < 3) {
        ls.transferRunning = 0;
        return lines < 3 && cb > 0 ? transferFailure(kErrorInternal, false, "EM\t%s [%04d, %d] Error side geometry %d x %d",
                                                      routine, doc, side, cb, int(lines))
                                   : -1;
    }
    const uint64_t total = uint64_t(lines) * uint64_t(cb);
    auto* raw = static_cast<uint8_t*>(allocRetry(size_t(total)));
    if (!raw) {
        ls.transferRunning = 0;
        return transferFailure(kErrorInternal, false, "EM\t%s [%04d, %d] Error CQS transfer block %d", routine, doc, side, 0);
    }
    int blocks = 0;
    // The callback leaves the data as read; conversion waits for the whole side because
    // shadingCorrect takes the complete buffer in one call.
    if (readBlocks(raw, total, uint32_t(std::max(slot->transferBlock, int32_t(cb))), PendingRequests::ModifyAndStopFast,
                   blocks, [](uint8_t*, uint32_t) { return true; }) < 0) {
        freeCounted(raw);
        ls.transferRunning = 0;
        return transferFailure(kErrorBlock, false, "EM\t%s [%04d, %d] Error CQS transfer block %d", routine, doc, side,
                               blocks);
    }
    if (gainsLoaded())
        shadingCorrect(slot, raw, uint32_t(total), 0, 1);
    else
        invertBytes(raw, uint32_t(total));
    // 1000 lines give 333 per plane, and the one left over is not used.
    const int planeLines = int(lines / 3);
    int start = 0, kept = planeLines;
    int result = 1;
    for (int q = 1; q <= 3 && result == 1; ++q) {
        uint8_t* plane = planeBuffer(slot, q, uint64_t(planeLines) * uint64_t(cb));
        if (!plane) {
            result = transferFailure(kErrorInternal, false, "EM\t%s [%04d, %d] Error bucket retrieval block %d",
                                     q == 1 && cut ? routine : bucketRoutine, doc, side, q);
            break;
        }
        for (int i = 0; i < planeLines; ++i)
            std::memcpy(plane + size_t(i) * cb, raw + size_t(3 * i + q - 1) * cb, size_t(cb));
        // start and kept are settled on plane 1 and reused for planes 2 and 3, which keeps the
        // packets aligned. Each buffer still holds all its plane's lines; the pointer given to
        // post passes over the ones cut off.
        if (q == 1) {
            if (cut) {
                kept = cutPlane(slot, plane, planeLines, std::min(planeLines, slot->maximumLines / 3), routine, start);
                placeLines(slot, kept);
            }
            slot->bytesToPlace = uint32_t(kept) * uint32_t(cb);
        }
        // Gives 0x341 or 0xB41, then 0x302, then 0x703, the same codes as threeAreas with first
        // plane 1.
        const uint32_t code = q == 1 ? (cut ? kCodeFirstCut : kCodeFirst) + 1 : q == 2 ? 770 : kCodeLast + 3;
        if (q == 3) slot->lastPacket = 1;
        // A failed post ends the loop through result instead of returning, so raw is still freed
        // and transferRunning cleared below.
        if (!post(slot, code, plane + size_t(start) * cb, kept, q == 1 && cut ? routine : bucketRoutine, q))
            result = -1;
    }
    freeCounted(raw);
    ls.transferRunning = 0;
    if (result == 1) logTrace(0x2, " M\t%s\t[%04d, %d] End CQS transfer ...", routine, doc, side);
    return result;
}

} // namespace

int doKovaRecLegacy(SideRecord* slot, uint32_t address, uint32_t stride, int firstPlane) {
    return threeAreas(slot, address, stride, firstPlane, false);
}
int doKovaRecCutLegacy(SideRecord* slot, uint32_t address, uint32_t stride, int firstPlane) {
    return threeAreas(slot, address, stride, firstPlane, true);
}
// The second argument is ignored: this path reads its blocks without setting an address first.
int doKovaRecOVTBar(SideRecord* slot, uint32_t) {
    return triplets(slot, false);
}
int dokovaRecCutCBar(SideRecord* slot, uint32_t) {
    return triplets(slot, true);
}
