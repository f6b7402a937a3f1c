/*
 * Converts a side image in place in its descriptor, choosing the work by Format: JPEG compression,
 * a row flip, a flip followed by G4 coding, or just a corrected Size. compressImage takes the
 * stage mutex and passes on to compressLocked, whose helpers change Data, Size and Width only as
 * their steps succeed. New buffers are either registered with the document or belong to the side's
 * compressor, so the descriptor never owns memory by itself.
 */
#include "outputStage.h"
#include "allocator.h"
#include "docBuffers.h"
#include "g4Encoder.h"
#include "jpegGlue.h"
#include "sideRecord.h"
#include "traceLog.h"
#include "utilities.h"

#include "cqerrors.h"

#include <memory>
#include <mutex>

namespace {

struct HeapFree {
    void operator()(uint8_t* p) const { Lfree(p); }
};
// A buffer of the device heap, freed unless it is handed on.
using HeapBuffer = std::unique_ptr<uint8_t, HeapFree>;

// The descriptor is held by reference, so changes reach the caller. side and document serve the
// log lines; the buffer register is given DocNumber directly.
struct Image {
    ImageDescriptor& d;
    int side;
    int document;
};

// The 8-bit image lies in Data: Width × Height bytes, covered by Size.
bool greyImagePresent(const Image& im) {
    const ImageDescriptor& d = im.d;
    // A 64-bit product, compared with Size before anything reads the pixels. A larger Size is
    // accepted.
    const uint64_t bytes = uint64_t(d.Width) * d.Height;
    if (d.Data && bytes > 0 && d.Size >= bytes) return true;
    logPrintf("E\tcompressImage(): %2d(%04d) format %d, image %u x %u in %u bytes refused", im.side,
              im.document, int(d.Format), unsigned(d.Width), unsigned(d.Height), unsigned(d.Size));
    return false;
}

// The document's buffer register holds the buffer from now on (when it does not yet) and frees it with
// the document.
void holdWithDocument(void* buffer, uint32_t document) {
    // A negative answer means the register does not know the buffer; it is then added and marked
    // in one go.
    if (docBufferMarkReleased(buffer, document) >= 0) return;
    docBufferAdd(buffer, document);
    docBufferMarkReleased(buffer, document);
}

// A buffer that is replaced: freed now, unless the register holds it for the document.
void releaseReplaced(void* buffer, uint32_t document) {
    if (docBufferMarkReleased(buffer, document) < 0) Lfree(buffer);
}

// One compressor serves a side: it is created in the side's own record and its pointer copied into
// the given one, which skips the lookup next time. Null when creation fails, and the next image
// tries again.
JpegCompressor* sideCompressor(SideRecord& record) {
    if (!record.jpegCompressor) {
        SideRecord* owner = sideRecordById(record.sideId);
        if (!owner) owner = &record;
        if (!owner->jpegCompressor) owner->jpegCompressor = jpegCompressorCreate();
        record.jpegCompressor = owner->jpegCompressor;
    }
    return static_cast<JpegCompressor*>(record.jpegCompressor);
}

int compressJpeg(Image& im, SideRecord* record) {
    ImageDescriptor& d = im.d;
    logTrace(0x8, "    %2d(%04d) Win JPEG Processing ...", im.side, im.document);
    if (!greyImagePresent(im)) return CQE_FILE_WRITE;
    if (!record) {
        logPrintf("E\tcompressImage(): %2d(%04d) no side record for the JPEG compressor", im.side,
                  im.document);
        return CQE_FILE_WRITE;
    }
    JpegCompressor* c = sideCompressor(*record);
    if (!c) {
        logPrintf("E\tcompressImage(): %2d(%04d) no memory for a JPEG compressor", im.side, im.document);
        return CQE_ALLOCATION;
    }
    jpegSetQuality(c, d.Quality);
    // Density is given for both axes or for neither; one missing resolution sets both to 0.
    const bool density = d.ResolutionX > 0 && d.ResolutionY > 0;
    jpegSetDensity(c, density ? d.ResolutionX : 0, density ? d.ResolutionY : 0);
    const int n = jpegCompressRows(c, d.Data, d.Width, d.Height);
    const uint8_t* code = nullptr;
    size_t size = 0;
    // The length is reported twice, by the compression and by the output query; a mismatch counts
    // as failure, as does a length that Size cannot hold.
    if (n <= 0 || jpegGetOutput(c, &code, &size) != 1 || !code || size != size_t(n) || size > UINT32_MAX) {
        logPrintf("E\tcompressImage(): %2d(%04d) JPEG compression of %u x %u failed", im.side, im.document,
                  unsigned(d.Width), unsigned(d.Height));
        return CQE_FILE_WRITE;
    }
    d.Data = const_cast<uint8_t*>(code);
    d.Size = uint32_t(size);
    return 1;
}

int turnGrey(Image& im) {
    ImageDescriptor& d = im.d;
    if (!greyImagePresent(im)) return CQE_FILE_WRITE;
    // Size may have covered more than the image; from here it is exact, and the copy is allocated
    // by it. 1000 x 100 in 131072 bytes becomes 100000.
    d.Size = uint32_t(d.Width) * d.Height;
    logTrace(0x8, "    %2d(%04d) Swap Lines ...", im.side, im.document);
    HeapBuffer turned(static_cast<uint8_t*>(Lmalloc(d.Size)));
    if (!turned) {
        logPrintf("E\tcompressImage(): %2d(%04d) no memory for %u bytes", im.side, im.document,
                  unsigned(d.Size));
        return CQE_ALLOCATION;
    }
    flipRows(d.Data, turned.get(), d.Width, d.Height);
    // Register first, release second: the HeapBuffer owns the copy until the register has it.
    holdWithDocument(turned.get(), d.DocNumber);
    d.Data = turned.release();
    return 1;
}

// Formats 4 and 6: 1-bit rows of (Width + 7) / 8 bytes, bottom-up.
int turnBitonal(Image& im) {
    ImageDescriptor& d = im.d;
    const bool g4 = d.Format == CQ_FORMAT_TIFF_G4;
    // Rows are whole bytes: a width of 1001 gives 126 bytes, and Width becomes 1008 at the end.
    const uint32_t rowBytes = (uint32_t(d.Width) + 7) / 8;
    const uint64_t bytes = uint64_t(rowBytes) * d.Height;
    // The rounded width must still fit the 16-bit Width: 65529 would round up to 65536 and is
    // refused.
    if (!d.Data || bytes == 0 || d.Size < bytes || rowBytes * 8 > 65535) {
        logPrintf("E\tcompressImage(): %2d(%04d) format %d, 1-bit image %u x %u in %u bytes refused", im.side,
                  im.document, int(d.Format), unsigned(d.Width), unsigned(d.Height), unsigned(d.Size));
        return g4 ? CQE_G4_ENCODER : CQE_FILE_WRITE;
    }
    HeapBuffer turned(static_cast<uint8_t*>(Lmalloc(size_t(bytes))));
    if (!turned) {
        // The 1-bit buffer stays the descriptor's and is freed with the document.
        holdWithDocument(d.Data, d.DocNumber);
        logPrintf("E\tcompressImage(): %2d(%04d) no memory for %llu bytes", im.side, im.document,
                  (unsigned long long)bytes);
        return CQE_ALLOCATION;
    }
    logTrace(0x8, "    %2d(%04d) Win Swap Lines ...", im.side, im.document);
    flipRows(d.Data, turned.get(), rowBytes, d.Height);
    if (g4) {
        logTrace(0x8, "    %2d(%04d) G4 processing ...", im.side, im.document);
        // The 1-bit buffer stays in Data and receives the code, so it is registered before the
        // encoding; a failed encoding then leaves it owned as well.
        holdWithDocument(d.Data, d.DocNumber);
        // The flipped copy is the source because the code overwrites the original rows. The copy
        // is freed when the function returns.
        const int n = g4EncodeImage(turned.get(), d.Data, int(rowBytes * 8), d.Height);
        if (n <= 0) {
            logPrintf("E\tcompressImage(): %2d(%04d) G4 code of %u x %u does not fit %llu bytes", im.side,
                      im.document, unsigned(rowBytes * 8), unsigned(d.Height), (unsigned long long)bytes);
            return CQE_G4_ENCODER;
        }
        d.Size = uint32_t(n);
    } else {
        // The new copy gets its owner before the old buffer goes, and Data is switched last.
        holdWithDocument(turned.get(), d.DocNumber);
        releaseReplaced(d.Data, d.DocNumber);
        d.Data = turned.release();
        d.Size = uint32_t(bytes);
    }
    // Reached only on success; a refused or failed image keeps its original Width.
    d.Width = uint16_t(rowBytes * 8);
    return 1;
}

// Expects the caller to hold the stage mutex, since it uses the compressors shared through the
// side records.
int compressLocked(ImageDescriptor* descriptor, SideRecord* record) {
    if (!descriptor) {
        logPrintf("E\tcompressImage(): no image descriptor");
        return CQE_FILE_WRITE;
    }
    Image im{*descriptor, descriptor->SideCode, int(descriptor->DocNumber)};
    ImageDescriptor& d = *descriptor;
    switch (d.Format) {
    case CQ_FORMAT_JPEG:
        return compressJpeg(im, record);
    case CQ_FORMAT_TIFF_G4:
    case CQ_FORMAT_TIFF_BITONAL:
        return turnBitonal(im);
    case CQ_FORMAT_TIFF_GREY:
        return turnGrey(im);
    case CQ_FORMAT_RAW:
    case CQ_FORMAT_BMP:
        // RAW and BMP need the pixels present and then share the default step; an unlisted format
        // gets its Size without that check.
        if (!greyImagePresent(im)) return CQE_FILE_WRITE;
        [[fallthrough]];
    default:
        d.Size = uint32_t(d.Width) * d.Height;
        return 1;
    }
}

} // namespace

plat::Mutex& outputStageMutex() {
    // Never deleted, so the mutex stays usable while static objects are being destroyed at exit.
    static auto* m = new plat::Mutex;
    return *m;
}

int compressImage(ImageDescriptor* descriptor, SideRecord* record) noexcept {
    try {
        // Locked inside the try block, because a lock that throws would otherwise end the program
        // in a noexcept function.
        std::lock_guard lock(outputStageMutex());
        return compressLocked(descriptor, record);
    } catch (...) {
        logPrintf("E\tcompressImage(): failed");
        return CQE_FILE_WRITE;
    }
}

void outputStageRelease(SideRecord* record) noexcept {
    if (!record || !record->jpegCompressor) return;
    // Waits for a running compression before freeing the compressor. Clearing the pointer makes a
    // second call do nothing.
    std::lock_guard lock(outputStageMutex());
    jpegCompressorFree(static_cast<JpegCompressor*>(record->jpegCompressor));
    record->jpegCompressor = nullptr;
}
