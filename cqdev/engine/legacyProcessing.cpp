/*
 * Builds a side's images from raw colour planes and delivers them. Each bucket carries one plane;
 * the first of a document makes the blocks that legacyPlan asks for, every accepted bucket paints
 * its plane into them, and the one marked input complete starts finishSide. That derives the
 * second image, detaches the main one, sends both to a callback or a file, and completes the
 * document. The blocks belong to the thread until then and to the document's buffers afterwards.
 * The plan is computed at both ends from the slot, so its settings must not change in between.
 */
#include "legacyProcessing.h"
#include "allocator.h"
#include "callbacks.h"
#include "docBuffers.h"
#include "dog.h"
#include "engineFlags.h"
#include "frontImageCodeLine.h"
#include "imageNaming.h"
#include "listWindow.h"
#include "processingThread.h"
#include "runRecords.h"
#include "settingsFile.h"
#include "traceLog.h"

#include "edgeSearch.h"
#include "legacyBlocks.h"
#include "legacyWriters.h"
#include "previewHook.h"
#include "toneTables.h"

#include "cqcallbacks.h"
#include "cqrun.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

// The fields are reset as well, so a second call or the next document finds no pointer to a freed
// block.
void legacyBlocksFree(LegacyBlocks& b) {
    dibBlockFree(b.grey200);
    dibBlockFree(b.rgb200);
    dibBlockFree(b.rgb100);
    b = LegacyBlocks{};
}

// Chooses the blocks to paint and the conversion for the second image. Example: m 200 without
// reduction, s 200 and kind 2 makes grey200 and rgb200, the main image is rgb200 and the second is
// Red taken from it. Example: m 100, s 200 and kind 2 makes all three blocks, the main image is
// rgb100 and the second is RedDouble from rgb200.
LegacyPlan legacyPlan(int m, bool reduction, int s, int kind) {
    LegacyPlan p;
    // A 200 dpi main image with reduction is delivered from the 100 dpi block. Any other
    // resolution, 300 for instance, leaves the main block as None.
    const bool main200 = m == 200 && !reduction, main100 = m == 100 || (m == 200 && reduction);
    p.grey200 = main200 || s == 200;
    p.rgb200 = main200 || (s == 200 && kind != 0);
    p.rgb100 = main100 || s == 100;
    p.main = main100 ? LegacyBlock::Rgb100 : main200 ? LegacyBlock::Rgb200 : LegacyBlock::None;
    if (s != 100 && s != 200) return p;
    using C = LegacyConverter;
    struct Family {
        int kinds[2];
        C same, half, twice;
    } families[] = {{{2, 32}, C::Red, C::RedHalf, C::RedDouble},
                    {{8, 128}, C::Blue, C::BlueHalf, C::BlueDouble},
                    {{16, 64}, C::Green, C::GreenHalf, C::GreenDouble},
                    {{26, 224}, C::Grey, C::GreyHalf, C::Grey}};
    for (const Family& f : families) {
        // No kind number stands in two families, so at most one row sets the second image. An
        // unlisted kind leaves the converter at None, and finishSide then makes no second image.
        if (kind != f.kinds[0] && kind != f.kinds[1]) continue;
        if (s == 100) {
            p.secondSource = LegacyBlock::Rgb100;
            p.second = m == 100 ? f.same : f.half;
        } else if (f.same == C::Grey && m == 100) {
            // The grey block is itself the wanted image here, so it is passed on without
            // conversion. It is sure to be in the plan, because s is 200 in this branch.
            p.secondSource = LegacyBlock::Grey200;
            p.second = C::Same;
        } else {
            p.secondSource = LegacyBlock::Rgb200;
            p.second = m == 200 ? f.same : f.twice;
        }
    }
    return p;
}

namespace {

// A zero Format means the side has no such image, whatever resolution its descriptor still holds.
int secondResolution(const SideRecord* slot) {
    return slot->secondDescriptor.Format ? slot->secondDescriptor.ResolutionX : 0;
}
int mainResolution(const SideRecord* slot) {
    return slot->mainDescriptor.Format ? slot->mainDescriptor.ResolutionX : 0;
}
LegacyPlan planOf(const SideRecord* slot) {
    return legacyPlan(mainResolution(slot), slot->reduction == 1, secondResolution(slot), slot->secondKind);
}

// The thread's field holding a block; null for none.
DibBlock** blockOf(LegacyBlocks& b, LegacyBlock which) {
    switch (which) {
    case LegacyBlock::Grey200: return &b.grey200;
    case LegacyBlock::Rgb200: return &b.rgb200;
    case LegacyBlock::Rgb100: return &b.rgb100;
    default: return nullptr;
    }
}

// Same is not handled here and would give null; finishSide passes that block on itself. The source
// stays with the caller, which may still need it as the main image.
DibBlock* convertBlock(LegacyConverter c, DibBlock* source) {
    using C = LegacyConverter;
    switch (c) {
    case C::Grey: return blockRgbToGrey(source);
    case C::GreyHalf: return blockRgbToGreyHalf(source);
    case C::Red: return extractRed(source);
    case C::Green: return extractGreen(source);
    case C::Blue: return extractBlue(source);
    case C::RedHalf: return extractRedHalf(source);
    case C::GreenHalf: return extractGreenHalf(source);
    case C::BlueHalf: return extractBlueHalf(source);
    case C::RedDouble: return extractRedDouble(source);
    case C::GreenDouble: return extractGreenDouble(source);
    case C::BlueDouble: return extractBlueDouble(source);
    default: return nullptr;
    }
}

using GreyPainter = void (*)(DibBlock*, const uint8_t*, size_t, const uint16_t*);
using ColourPainter = void (*)(DibBlock*, const uint8_t*, size_t);
// The painters are called for every accepted plane, also with a null block where the plan made
// none, so each must accept null.
struct PlanePainters {
    GreyPainter grey;
    ColourPainter rgb200, rgb100;
};
// By side (0 front, 1 back) and plane.
constexpr PlanePainters kPainters[2][3] = {
    {{addGreyPlane0Front, buildRgb200Plane0Front, buildRgb100Plane0Front},
     {addGreyPlane1Front, buildRgb200Plane1Front, buildRgb100Plane1Front},
     {addGreyPlane2Front, buildRgb200Plane2Front, buildRgb100Plane2Front}},
    {{addGreyPlane0Back, buildRgb200Plane0Back, buildRgb100Plane0Back},
     {addGreyPlane1Back, buildRgb200Plane1Back, buildRgb100Plane1Back},
     {addGreyPlane2Back, buildRgb200Plane2Back, buildRgb100Plane2Back}},
};

// A new side: the lines to trim from the document's upper edge, then the blocks.
void startSide(SideRecord* slot, const ImageBucket& bucket, int sideId, LegacyBlocks& blocks) {
    const int document = int(slot->mainDescriptor.DocNumber);
    const int cb = slot->columnBytes, lines = int(bucket.linesPerPlane);
    // Each line of the packet holds cb bytes, of which at most cb count as document height; a
    // larger or negative outputHeight is brought into that range.
    const int height = std::clamp<int>(slot->outputHeight, 0, cb);
    int trim = 0;
    if ((slot->mainDescriptor.Flags & 0x100) && (bucket.code & kLegacyFindEnd) && bucket.data && lines > 0) {
        // The search ends at the packet's last byte and never reaches before its first.
        const int64_t span = std::min<int64_t>(int64_t(lines) * height, bucket.bytes);
        const int found = findDoc2Raw(bucket.data + span - 1, lines, span, 255 - cutHeldAcross(slot->planeIndex));
        logTrace(0x8, " P rotProc\t\t%2d(%04d) findDoc2() returns %d", sideId, document, found);
        // At least one row is left: with height 700 a found value of 900 trims 699.
        if (found > 0) trim = std::min(found, height - 1);
    }
    // Rows outside the output height are skipped together with the trimmed ones: cb 800, height
    // 700 and trim 20 give 120.
    const int skipped = trim + (cb - height);
    const LegacyPlan p = planOf(slot);
    // The fields are overwritten without freeing, so the caller must have emptied the blocks
    // first.
    if (p.grey200) blocks.grey200 = newBlockGrey200(cb, lines, skipped);
    if (p.rgb200) blocks.rgb200 = newBlockRgb200(cb, lines, skipped);
    if (p.rgb100) blocks.rgb100 = newBlockRgb100(cb, lines, skipped);
}

// Names the image, fills the slot's path field; false (field emptied) when the name is refused or the
// path does not fit.
bool namePath(char (&field)[kPathSize], const char* folder, const char* pattern, const char* extension,
              int autoExtension, uint32_t document) {
    std::string path = imagePath(folder, pattern, extension, autoExtension != 0, long(document));
    // A path of exactly the field's size is refused too, because the terminating zero needs a
    // byte.
    if (path.empty() || path.size() >= sizeof field) {
        field[0] = 0;
        return false;
    }
    std::memcpy(field, path.c_str(), path.size() + 1);
    return true;
}

// Data points into the block and nothing is copied, so the descriptor is good only while the block
// lives and must be filled again when the block is replaced. Width and Height are capped at 65535,
// but Size is computed from the uncapped height.
void describe(ImageDescriptor& d, const DibBlock* block, int bits) {
    d.Data = const_cast<uint8_t*>(dibBlockPixels(block));
    d.Width = uint16_t(std::min<int32_t>(dibBlockWidth(block), 0xFFFF));
    d.Height = uint16_t(std::min<int32_t>(dibBlockHeight(block), 0xFFFF));
    d.BitsPerPixel = int16_t(bits);
    d.Size = uint32_t(dibBlockStride(block) * size_t(dibBlockHeight(block)));
}

// Links a descriptor into the document's record: main or second image of the side.
bool linkDescriptor(SideRecord* slot, ImageDescriptor& d, bool second) {
    // Held from the lookup until the pointer is stored, so that the record cannot be removed in
    // between by a thread holding the same lock.
    std::lock_guard lock(docMutex());
    DogRecord* dog = dogFind(slot->mainDescriptor.DocNumber);
    if (!dog) return false;
    d.Document = &dog->record;
    d.CodeLine = dog->record.CodeLine;
    // A plane index outside 0 to 2 is entered as plane 0, which keeps the array access in range.
    const int plane = slot->planeIndex >= 0 && slot->planeIndex < 3 ? slot->planeIndex : 0;
    (second ? dog->record.Second : dog->record.Main)[plane] = &d;
    return true;
}

enum class WriteError { None, Raw, Bitmap, Tiff, Jpeg, Format };

// Reports code 2048 and stops the run, so one failed image ends scanning. It returns normally, and
// the caller goes on to complete the document.
void writeError(WriteError e, int document, int sideId) {
    switch (e) {
    case WriteError::Raw: logPrintf("EP\trotProc [%04d, %d] Error raw write", document, sideId); break;
    case WriteError::Bitmap: logPrintf("EP\trotProc [%04d, %d] Error bitmap write", document, sideId); break;
    case WriteError::Tiff: logPrintf("EP\trotProc [%04d, %d] Error tiff write", document, sideId); break;
    case WriteError::Jpeg: logPrintf("EP\trotProc [%04d, %d] Error jpeg write", document, sideId); break;
    default: logPrintf("EP\trotProc [%04d, %d] Error image not written", document, sideId); break;
    }
    if (!reportError(2048)) screenOutLine("*** File Write Error - Stopping!");
    cqStop();
}

// One image's output: to the image-scanned callback in its form, or to its file; then the image-stored
// callback. The block may be replaced by its binarised form (formats 4 and 6).
void outputImage(SideRecord* slot, ImageDescriptor& d, DibBlock*& block, bool second) {
    const int document = int(slot->mainDescriptor.DocNumber), sideId = slot->sideId;
    const CqImageFn scanned = second ? slot->secondScanned : slot->scanned;
    const CqImageFn stored = second ? slot->secondStored : slot->stored;
    const char* path = d.Path;
    WriteError error = WriteError::None;
    bool ok = true;
    switch (d.Format) {
    case CQ_FORMAT_RAW:
        // Each case names its error beforehand; it is used only when ok ends up false.
        error = WriteError::Raw;
        // For a main image the callback's result is ignored and the output counts as done; a
        // second image takes its success from tiffToCallback.
        if (scanned)
            ok = second ? tiffToCallback(scanned, &d) : (callbackPtrResult(scanned, &d), true);
        else
            ok = writeRawFile(path, d.Data, d.Size);
        break;
    case CQ_FORMAT_BMP:
        error = WriteError::Bitmap;
        if (scanned)
            callbackPtrResult(scanned, &d);
        else
            ok = writeBmpFile(path, block, nullptr);
        break;
    case CQ_FORMAT_JPEG:
        error = WriteError::Jpeg;
        ok = scanned ? jpegToCallback(scanned, &d) : writeJpegFile(path, block, nullptr, d.Quality, d.ResolutionX);
        break;
    case CQ_FORMAT_TIFF_GREY:
    case CQ_FORMAT_TIFF_G4:
    case CQ_FORMAT_TIFF_BITONAL:
        error = second ? WriteError::Tiff : WriteError::Format;
        // The TIFF formats are written for second images only; a main image asking for one ends as
        // a format error.
        if (!second) {
            ok = false;
            break;
        }
        if (d.Format != CQ_FORMAT_TIFF_GREY) {
            DibBlock* bitonal = binariseBlock(block, d.BinarizeMethod, d.BinarizeParameter);
            // The grey block stays in place and in the caller's hands, so it is still freed with
            // the document. This path reports 16384 itself and skips writeError.
            if (!bitonal) {
                logPrintf("EP\trotProc [%04d, %d] Error binarisation", document, sideId);
                reportError(16384);
                cqStop();
                return;
            }
            // Freed only after the bitonal block exists. The descriptor still points into the
            // freed pixels until describe fills it again, so the output must come after that.
            dibBlockFree(block);
            block = bitonal;
            describe(d, block, 1);
        }
        ok = scanned ? tiffToCallback(scanned, &d)
                     : writeTiffFile(path, block, nullptr, d.ResolutionX, d.Format == CQ_FORMAT_TIFF_G4);
        break;
    default:
        error = WriteError::Format;
        ok = false;
        break;
    }
    if (!ok) writeError(error, document, sideId);
    // An image handed to the scanned callback gets no stored call.
    if (stored && !scanned) callbackPtrResult(stored, &d);
}

// Works in a fixed order: take the images out of the blocks, free the rest, describe and link each
// image, output it, hand it to the document's buffers, then complete the document.
void finishSide(SideRecord* slot, int sideId, LegacyBlocks& blocks) {
    ImageDescriptor& m = slot->mainDescriptor;
    ImageDescriptor& s = slot->secondDescriptor;
    const uint32_t document = m.DocNumber;
    logTrace(0x2, " P rotProc\t\t[%04d, %d] input complete signal", int(document), sideId);
    const LegacyPlan p = planOf(slot);
    // The second image first: it may be derived from the block that becomes the main image.
    DibBlock* secondBlock = nullptr;
    if (s.Format && p.second != LegacyConverter::None) {
        if (p.second == LegacyConverter::Same) {
            secondBlock = blocks.grey200;
            // Emptying the field moves ownership to secondBlock; otherwise legacyBlocksFree below
            // would free the image.
            blocks.grey200 = nullptr;
        } else {
            DibBlock** source = blockOf(blocks, p.secondSource);
            secondBlock = source ? convertBlock(p.second, *source) : nullptr;
        }
    }
    DibBlock** mainField = m.Format ? blockOf(blocks, p.main) : nullptr;
    DibBlock* mainBlock = mainField ? *mainField : nullptr;
    // The main block is detached in the same way, and only after the conversion above has read it.
    // What is still in the fields after this is working material and is freed.
    if (mainField) *mainField = nullptr;
    legacyBlocksFree(blocks);

    bool linked = true;
    if (mainBlock) {
        namePath(slot->mainPath, slot->mainFolder, slot->mainPattern, slot->mainExtension, slot->mainAutoExtension,
                 document);
        m.Path = slot->mainPath;
        if (!slot->scanned) screenOutLine(slot->mainPath);
        describe(m, mainBlock, 24);
        m.LegacyKind = int16_t(m.Format == CQ_FORMAT_RAW || m.Format == CQ_FORMAT_BMP ? 2 : 1);
        slot->image = m.Data;
        if (slot->previewFlag && RSet.OnlineDisplay)
            previewPaint(cqGetOnlineWin(0), PreviewPicture{m.Data, m.Width, m.Height,
                                                           int(dibBlockStride(mainBlock)), 3});
        linked = linkDescriptor(slot, m, false);
        readFrontImageCodeLine(slot);
        // namePath leaves the field empty when it refuses a name, so its result is tested here and
        // not at the call.
        if (!m.Path[0])
            writeError(WriteError::Format, int(document), sideId);
        else
            outputImage(slot, m, mainBlock, false);
    } else if (m.Format) {
        logPrintf("EP\trotProc [%04d, %d] Error no image at %d dpi", int(document), sideId, int(m.ResolutionX));
        writeError(WriteError::Format, int(document), sideId);
    }
    if (secondBlock) {
        s.DocNumber = document;
        namePath(slot->secondPath, slot->secondFolder, slot->secondPattern, slot->secondExtension,
                 slot->secondAutoExtension, document);
        s.Path = slot->secondPath;
        if (!slot->secondScanned) screenOutLine(slot->secondPath);
        describe(s, secondBlock, 8);
        s.LegacyKind = int16_t(s.Format == CQ_FORMAT_BMP ? 2 : 1);
        const bool secondLinked = linkDescriptor(slot, s, true);
        // With a main image its link decides how the document is completed; the second one counts
        // only when it stands alone.
        if (!mainBlock) linked = secondLinked;
        if (!s.Path[0])
            writeError(WriteError::Format, int(document), sideId);
        else
            outputImage(slot, s, secondBlock, true);
    }
    logTrace(0x2, " P rotProc\t\t[%04d, %d] Width %d, Height %d", int(document), sideId, dibBlockWidth(mainBlock),
             dibBlockHeight(mainBlock));
    // The images stay valid through the document-done callback: they are freed with the document.
    if (mainBlock) docBufferAdd(mainBlock, document);
    if (secondBlock) docBufferAdd(secondBlock, document);
    slotFreeImage(slot);
    logTrace(0x2, " P rotProc\t\t[%04d, %d] End image processing", int(document), sideId);
    // The side code goes into the top byte above the document number: document 0x1234 with side
    // code 2 gives 0x02001234. Numbers above 0xFFFFFF would run into it.
    runRecords().lastImageSaved = int(document | (uint32_t(m.SideCode) << 24));
    logTrace(0x8, "    %2d(%04d) Dog processing ...", sideId, int(document));
    if (linked)
        completeDocument(slot, true);
    else
        completeUnlinked(slot);
    std::lock_guard lock(docMutex());
    // If the record is still there, the document is not finished and the descriptors must keep
    // pointing at the images.
    if (!dogFind(document)) {
        // Done: the blocks are gone with the document's buffers.
        m.Data = s.Data = nullptr;
        m.Size = s.Size = 0;
        slot->image = nullptr;
    }
}

} // namespace

// The lowest two bits of the code hold the plane plus one: 2 means plane 1, and 0 is refused.
// current must already point to a slot, since the refusal reads its document number.
void handleLegacyBucket(SideRecord*& current, const ImageBucket& bucket, int sideId, LegacyBlocks& blocks) {
    const int plane = int(bucket.code & 3) - 1;
    if (plane < 0 || !bucket.slot) {
        logPrintf("EP\trotProc\t\t[%04d, %d] Bad command in processing queue", int(current->mainDescriptor.DocNumber),
                  sideId);
        reportError(16384);
        return;
    }
    if (bucket.code & kLegacyNewDocument) {
        logTrace(0x2, " P rotProc\t\t[%04d, %d] Start proc new", int(bucket.slot->mainDescriptor.DocNumber), sideId);
        // The previous slot is given back unless the new document uses the same one. Blocks left
        // by a side that never got its input complete mark are freed next.
        if (current != bucket.slot) slotRelease(current);
        legacyBlocksFree(blocks);
        current = bucket.slot;
        startSide(current, bucket, sideId, blocks);
    }
    current = bucket.slot;
    // Plane index 0 selects the front painters; any other index takes the back ones.
    const PlanePainters& paint = kPainters[current->planeIndex == 0 ? 0 : 1][plane];
    paint.grey(blocks.grey200, bucket.data, bucket.bytes, toneTables().grey);
    paint.rgb200(blocks.rgb200, bucket.data, bucket.bytes);
    paint.rgb100(blocks.rgb100, bucket.data, bucket.bytes);
    // The slot's raw plane is released only once the three painters are through, and its pointer
    // is cleared so that no later step meets the freed address.
    freeCounted(current->legacyPlanes[plane]);
    current->legacyPlanes[plane] = nullptr;
    // Tested after painting, because the bucket with this mark also carries a plane that belongs
    // in the images.
    if (bucket.code & kLegacyInputComplete) finishSide(current, sideId, blocks);
    logTrace(0x8, " P rotProc\t\t%2d(%04d) Raw processing 1 color ends", sideId, int(current->mainDescriptor.DocNumber));
}
