/*
 * Reads one side's scan lines from the device in blocks, turns them into darkness values and posts
 * them as buckets. doKovaRecOVT converts and posts each block as it arrives; doKovaRecCut collects
 * the whole side, cuts it to the document and posts a single bucket. Both check the geometry, run
 * the preview if it is on, then allocate, read, convert and post. The transfer buffer stays with
 * the slot, while the packed buffer is freed before either returns. transferRunning is set on
 * entry and cleared here only after the blocks were read without failure.
 */
#include "imageTransfer.h"
#include "allocator.h"
#include "cameraGains.h"
#include "deviceCommands.h"
#include "deviceInfo.h"
#include "edgeSearch.h"
#include "keptLines.h"
#include "linkState.h"
#include "pixelConversion.h"
#include "previewTransfer.h"
#include "settingsFile.h"
#include "shadingCorrection.h"
#include "sideGeometry.h"
#include "traceLog.h"
#include "transferBlocks.h"

#include "plat/clock.h"

#include <algorithm>

namespace {

// What one side's transfer reads: total bytes of pixels (received as total / 2 packed bytes in the
// sixteen-level mode) in blocks of whole scan lines.
struct SideRead {
    uint64_t total = 0;
    uint64_t received = 0;
    uint32_t block = 0;
    bool packed = false;
};

int documentOf(const SideRecord* slot) {
    return int(slot->mainDescriptor.DocNumber);
}

// Checks the slot's geometry against what the buffers of a transfer can hold; false after a reported
// refusal (nothing has been read then).
bool sideRead(SideRecord* slot, const char* routine, SideRead& read) {
    // A positive line offset adds lines to the read, a negative one adds none. With 864 column
    // bytes, 1000 transfer lines and an offset of 20, 1020 lines make a total of 881280 bytes, of
    // which 440640 are received in packed mode.
    const int64_t cb = slot->columnBytes,
                  lines = int64_t(slot->transferLines) + std::max(slot->lineOffset, 0);
    read.packed = deviceInfo().grayScale16 != 0;
    read.total = cb > 0 && lines > 0 ? uint64_t(cb * lines) : 0;
    read.received = read.packed ? read.total / 2 : read.total;
    read.block = uint32_t(std::max(slot->transferBlock, 0));
    // At these two resolutions a column counts as two camera pixels in the shading limit below.
    const int step =
        slot->mainDescriptor.ResolutionX == 100 || slot->mainDescriptor.ResolutionX == 127 ? 2 : 1;
    const bool shaded = !read.packed && gainsLoaded() && hasOcrCamera();
    // A block must hold at least one line, a packed line needs an even number of pixels because
    // two share a byte, and a shaded line may not reach past the camera's pixels. A negative
    // transferBlock has become 0 above and fails here too.
    bool ok = cb > 0 && slot->transferLines > 0 && read.total <= kMaxSideBytes && read.block >= cb &&
              !(read.packed && cb % 2) && !(shaded && cb * step > kCameraPixels);
    if (ok) return true;
    transferFailure(kErrorInternal, false, "EM\t%s [%04d, %d] Error side geometry %d x %d", routine,
                    documentOf(slot), int(slot->sideId), int(cb), int(lines));
    return false;
}

// The placement of the posted data fits the picture's buffer and ends within the data; false after a
// reported refusal.
bool placementReady(SideRecord* slot, const char* routine, uint64_t available) {
    if (slot->placementFits && slot->bytesToPlace <= available) return true;
    transferFailure(kErrorInternal, false,
                    "EM\t%s [%04d, %d] Error picture %d x %d outside its buffer or data", routine,
                    documentOf(slot), int(slot->sideId), int(slot->placedWidth), int(slot->columnHeight));
    return false;
}

// The received bytes as darkness values, in place.
void convertReceived(SideRecord* slot, uint8_t* data, uint32_t n) {
    // Serves unpacked data only; sixteen-level data goes through unpack16 instead.
    if (gainsLoaded())
        shadingCorrect(slot, data, n, 0, 0);
    else
        invertBytes(data, n);
}

bool previewOn(const SideRecord* slot) {
    return RSet.OnlineDisplay == 2 && slot->previewFlag == 1;
}

// The preview between a set-address in mode 64 and one in mode 0; -1 after a refused address.
int previewBracket(SideRecord* slot, uint32_t address, int trim) {
    // The address is set a second time after the preview so that the main read starts at the
    // side's beginning again, in mode 0. doKovaRecOVT relies on that, as it sets no address of its
    // own; a refusal of either call ends in the same report.
    if (kovaSetAddrE(address, 64) >= 0) {
        doKovaRecOVTPreview(slot, address, trim, slot->planeIndex);
        if (kovaSetAddrE(address, 0) >= 0) return 1;
    }
    return transferFailure(kErrorSetAddress, true, "EM\tdokovaRecOVT [%04d, %d] Error CQS transfer",
                           documentOf(slot), int(slot->sideId));
}

// The slot's transfer buffer of total bytes, and in the sixteen-level mode a buffer for the packed bytes.
bool takeBuffers(SideRecord* slot, const SideRead& read, uint8_t*& packed) {
    // The old buffer is released before the new one is requested, so the two are not held
    // together. On false the packed buffer may still have been allocated, which is why the callers
    // free it on that path.
    if (slot->transferBuffer) freeCounted(slot->transferBuffer);
    slot->transferBuffer = static_cast<uint8_t*>(allocRetry(size_t(read.total)));
    packed = read.packed ? static_cast<uint8_t*>(allocRetry(size_t(read.received))) : nullptr;
    return slot->transferBuffer && (!read.packed || packed);
}

} // namespace

// Blocks between two wakes of the processing thread: a side of 20 blocks wakes it at blocks 1, 8,
// 16 and 20.
constexpr int kBlocksPerWake = 8;

int doKovaRecOVT(SideRecord* slot, uint32_t address) {
    if (!slot) return -1;
    LinkState& ls = linkState();
    ls.transferRunning = 1;
    const int doc = documentOf(slot), side = slot->sideId;
    logTrace(0x2, " M\tdoKovaRecOVT\t[%04d, %d, %x] Start CQS transfer ...", doc, side, address);
    computeSideOffsets(slot);
    SideRead read;
    if (!sideRead(slot, "doKovaRecOVT", read) || !placementReady(slot, "doKovaRecOVT", read.total)) return -1;
    if (previewOn(slot) && previewBracket(slot, address, 0) < 0) return -1;
    // Worked out anew because the preview was given the same slot.
    computeSideOffsets(slot);
    uint8_t* packed = nullptr;
    if (!takeBuffers(slot, read, packed)) {
        freeCounted(packed);
        return transferFailure(kErrorInternal, false, "EM\tdoKovaRecOVT [%04d, %d] Error CQS transfer", doc,
                               side);
    }
    slot->lastPacket = 0;
    uint8_t* write = slot->transferBuffer;
    // Counted in received bytes, not pixels, so that it reaches zero at the last block in packed
    // mode as well.
    uint64_t left = read.received;
    bool posted = true;
    int blocks = 0;
    // Packed blocks go to their own buffer and are spread out to `write`; other blocks are read
    // straight into the transfer buffer and converted there. Returning false from the callback,
    // when no bucket could be posted, ends the reading.
    int r = readBlocks(read.packed ? packed : slot->transferBuffer, read.received, read.block,
                       PendingRequests::ModifyAndStopFast, blocks, [&](uint8_t* data, uint32_t n) {
                           uint32_t bytes = n;
                           if (read.packed) {
                               unpack16(data, n, write);
                               // Each packed byte becomes two pixels, so 4096 received bytes
                               // advance `write` by 8192.
                               bytes = 2 * n;
                           } else {
                               convertReceived(slot, write, n);
                           }
                           left -= n;
                           // Set before the last bucket is posted, so that the flag already stands
                           // when the processing thread gets that bucket.
                           if (left == 0) slot->lastPacket = 1;
                           // The processing thread is woken for a document's first block, then once for
                           // a run of blocks and for the last one: each wake costs both threads more
                           // than placing a block.
                           const bool wake = blocks == 1 || left == 0 || blocks % kBlocksPerWake == 0;
                           posted = postBucket(slot, blocks == 1 ? kBucketNewDocument : kBucketMoreData,
                                               write, bytes, 0, wake);
                           write += bytes;
                           return posted;
                       });
    freeCounted(packed);
    // Some of them may have been posted without a wake, and no later block will come to give one.
    if (r < 1) wakeSide(slot); // the buckets posted before the failure stay posted
    if (r < 0)
        return transferFailure(kErrorBlock, false, "EM\tdoKovaRecOVT [%04d, %d] Error CQS transfer block %d",
                               doc, side, blocks);
    if (!posted) {
        // The failed bucket may have been the last one, for which the flag was already set.
        slot->lastPacket = 0;
        return transferFailure(kErrorInternal, false,
                               "EM\tdoKovaRecOVT [%04d, %d] Error bucket retrieval block %d", doc, side,
                               blocks);
    }
    ls.transferRunning = 0;
    logTrace(0x2, " M\tdoKovaRecOVT\t[%04d, %d] End CQS transfer ...", doc, side);
    return 1;
}

// The cut needs the complete side, so nothing is posted before the read has ended and a lost block
// leaves no bucket behind.
int doKovaRecCut(SideRecord* slot, uint32_t address) {
    if (!slot) return -1;
    LinkState& ls = linkState();
    ls.transferRunning = 1;
    const int doc = documentOf(slot), side = slot->sideId;
    logTrace(0x2, " M\tdoKovaRecCut\t[%04d, %d, %x] Start CQS transfer ...", doc, side, address);
    computeSideOffsets(slot);
    SideRead read;
    if (!sideRead(slot, "doKovaRecCut", read)) return -1;
    if (previewOn(slot) && previewBracket(slot, address, 1) < 0) return -1;
    const int cb = slot->columnBytes;
    slot->bytesToPlace = uint32_t(read.total);
    uint8_t* packed = nullptr;
    if (!takeBuffers(slot, read, packed)) {
        freeCounted(packed);
        return transferFailure(kErrorInternal, false, "EM\tdoKovaRecCut [%04d, %d] Error CQS transfer", doc,
                               side);
    }
    // Set here with or without a preview, unlike in doKovaRecOVT.
    if (kovaSetAddrE(address, 0) < 0) {
        freeCounted(packed);
        return transferFailure(kErrorSetAddress, true, "EM\tdoKovaRecCut [%04d, %d] Error CQS transfer", doc,
                               side);
    }
    uint8_t* buffer = slot->transferBuffer;
    int blocks = 0;
    // The callback only lets the reading go on; conversion waits until all blocks are in.
    if (readBlocks(read.packed ? packed : buffer, read.received, read.block,
                   PendingRequests::ModifyAndStopFast, blocks, [](uint8_t*, uint32_t) { return true; }) < 0) {
        freeCounted(packed);
        return transferFailure(kErrorBlock, false, "EM\tdoKovaRecCut [%04d, %d] Error CQS transfer block %d",
                               doc, side, blocks);
    }
    ls.transferRunning = 0;
    if (read.packed)
        unpack16(packed, uint32_t(read.received), buffer);
    else
        convertReceived(slot, buffer, uint32_t(read.total));
    freeCounted(packed);

    // The document along the track, then its line count aligned.
    const int64_t total = int64_t(read.total);
    // Caps the lines at maximumLines: of 1020 lines received with a maximum of 1000, 1000 are
    // passed on.
    const int lines = int(std::min<int64_t>(slot->maximumLines, total / cb));
    int start = 0;
    const int kept = cutSideLines(buffer, cb, int(total / cb), lines, slot->planeIndex,
                                  slot->mainDescriptor.ResolutionX, slot->mainDescriptor.Flags, start);
    slot->linesAfterCut = int16_t(kept);
    const int lineOffset = std::max(slot->lineOffset, 0);
    // The placed width shrinks only when the cut leaves too few lines. With an offset of 20 and
    // 1000 transfer lines, 1020 kept lines give 1000, but 900 give 880.
    slot->placedWidth = lineOffset + slot->transferLines > kept ? kept - lineOffset : slot->transferLines;
    // The placed width has changed, so the offsets are computed again before the placement is
    // checked, now against the kept lines rather than the whole read.
    computeSideOffsets(slot);
    if (!placementReady(slot, "doKovaRecCut", uint64_t(kept) * cb)) return -1;
    slot->lastPacket = 1;
    // The bucket begins at the document's first line: a start of 12 with 864 column bytes skips
    // 10368 bytes.
    if (!postBucket(slot, kBucketNewDocument, buffer + int64_t(start) * cb, uint32_t(kept) * uint32_t(cb))) {
        slot->lastPacket = 0;
        return transferFailure(kErrorInternal, false,
                               "EM\tdoKovaRecCut [%04d, %d] Error bucket retrieval block %d", doc, side,
                               blocks);
    }
    plat::sleepMs(0);
    logTrace(0x2, " M\tdoKovaRecCut\t[%04d, %d] End CQS transfer ...", doc, side);
    return 1;
}
