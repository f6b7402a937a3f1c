/*
 * Takes buckets of image data off a side's queue, places them in the current slot and turns each
 * completed slot into output images. Finishing a side trims or frames the picture, makes the
 * optional second image, links the main descriptor into the document's record and delivers it by
 * callback or file. The side that clears the document's last bits then releases the record, checks
 * the sizes and tells the application. Lookups and completion run under docMutex, and buffers
 * registered for the document are freed only after its callbacks have returned.
 */
#include "processingThread.h"
#include "callbacks.h"
#include "deviceInfo.h"
#include "docBuffers.h"
#include "dog.h"
#include "engineFlags.h"
#include "frontImageCodeLine.h"
#include "legacyProcessing.h"
#include "libraryState.h"
#include "linkState.h"
#include "listWindow.h"
#include "runRecords.h"
#include "settingsFile.h"
#include "traceLog.h"

#include "binarize.h"
#include "blackFrame.h"
#include "edgeSearch.h"
#include "imageCrop.h"
#include "imageNaming.h"
#include "imageReduction.h"
#include "imageSave.h"
#include "outputStage.h"
#include "previewHook.h"

#include "cqrun.h"
#include "cqutil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <cstdlib>
#include <mutex>

namespace {

// Handles one bucket; false when the thread is to end. The legacy transfers' codes go to the legacy
// handler whatever the image mode is now, so a mode changed with buckets queued never mixes the two.
bool handleBucket(SideRecord*& current, ImageBucket& bucket, int sideId, LegacyBlocks& blocks) {
    if (isLegacyBucket(bucket.code)) {
        handleLegacyBucket(current, bucket, sideId, blocks);
        return true;
    }
    switch (bucket.code) {
    case kBucketNewDocument:
        logTrace(0x2, " P rotProc\t\t[%04d, %d] Start proc new", int(current->mainDescriptor.DocNumber + 1), sideId);
        // The previous document's slot is given back before current moves to the bucket's slot.
        // The same bucket can already carry data, hence the fall-through.
        slotRelease(current);
        [[fallthrough]];
    case kBucketMoreData: {
        current = bucket.slot;
        if (!current) return true;
        // Data that arrives after completion is dropped; placing it would run the finishing steps
        // a second time for the same slot.
        if (current->complete) {
            logTrace(0x1, "W  rotProc\t\t[%04d, %d] already complete", int(current->mainDescriptor.DocNumber), sideId);
            return true;
        }
        if (current->placement) current->placement(current, bucket.data, bucket.bytes);
        // Completion is tested again after placement, so the bucket that fills the slot also
        // finishes the image, on this thread, before the next bucket is handled.
        if (current->complete) finishSideImage(current);
        return true;
    }
    case kBucketStop:
        return false;
    default:
        logPrintf("EP\trotProc\t\t[%04d, %d] Bad command in processing queue", int(current->mainDescriptor.DocNumber),
                  sideId);
        reportError(16384);
        return true;
    }
}

} // namespace

// Sleeps on the side's event, then drains the queue until it is empty. The exit flag is looked at
// only around the wait, so a drain under way goes on until the queue is empty or a stop bucket
// comes. A failed wait ends the thread as well.
unsigned rotProc(void* argument) {
    auto* record = static_cast<SideRecord*>(argument);
    if (!record) {
        printf("bad pointer passed to rotProc()\n");
        return 0;
    }
    EngineFlags& f = engineFlags();
    const int bit = record->sideId;
    EngineEvent* event = record->sideEvent;
    Queue* queue = record->bucketQueue;
    Queue* pool = record->bucketPool;
    SideRecord* current = record;
    LegacyBlocks blocks;
    // Frees the legacy blocks on whichever return ends the thread.
    struct BlocksGuard {
        LegacyBlocks& b;
        ~BlocksGuard() { legacyBlocksFree(b); }
    } guard{blocks};
    for (;;) {
        if (f.exitFlag) return 0;
        f.busySides &= ~bit;
        if (eventWait(event, -1) < 0) return 0;
        if (f.exitFlag) return 0;
        // The side's bit is up from waking until the queue has been drained; the top of the loop
        // takes it down before the next wait.
        f.busySides |= bit;
        for (;;) {
            QueueNode* node;
            {
                // The node is only looked at here and stays at the head while it is handled, so
                // the queue does not look empty until the work is done. New buckets join at the
                // tail, and queuePut below unlinks the node under the queue's mutex.
                std::lock_guard lock(queue->mutex);
                node = queue->head;
            }
            if (!node) break;
            bool goOn = handleBucket(current, *static_cast<ImageBucket*>(node->data), bit, blocks);
            queuePut(node, pool);
            // After a stop bucket the remaining buckets go back to the pool unhandled, so their
            // nodes are not lost to it.
            if (!goOn) {
                while (QueueNode* rest = queueTake(queue)) queuePut(rest, pool);
                f.busySides &= ~bit;
                return 0;
            }
        }
    }
}

// Replaces nominal resolutions by the configured ones, in place: with resolution1 at 204, 200
// becomes 204 and 100 becomes 102. Other values stay. Call it once per descriptor, since a mapped
// value can itself be a code: with resolution1 at 400, 100 becomes 200 and a second call would
// make it 400.
void imageDescResolution(ImageDescriptor* d) {
    LibraryState& ls = libraryState();
    auto map = [&](int code) {
        switch (code) {
        case 200: return ls.resolution1;
        case 100: return ls.resolution1 / 2;
        case 127: return ls.resolution2 / 2;
        case 254: return ls.resolution2;
        default: return code;
        }
    };
    d->ResolutionX = int16_t(map(d->ResolutionX));
    d->ResolutionY = int16_t(map(d->ResolutionY));
}

int imageDescMain(SideRecord* slot) {
    ImageDescriptor& d = slot->mainDescriptor;
    d.Data = slot->image;
    // One byte per pixel at this stage; binariseForFormat replaces data, size and width later for
    // the 1-bit formats.
    d.Size = uint32_t(slot->placedWidth) * uint32_t(slot->outputHeight);
    d.Width = uint16_t(slot->placedWidth);
    d.Height = uint16_t(slot->outputHeight);
    d.Path = slot->mainPath;
    std::lock_guard lock(docMutex());
    DogRecord* dog = dogFind(d.DocNumber);
    // The descriptor's data, size and path are already filled in when this fails; only the links
    // to the record and the resolution mapping are left out.
    if (!dog) return -1;
    d.Document = &dog->record;
    // An index outside 0 to 2 falls back to plane 0, which keeps the writes inside the record's
    // arrays. The record gets pointers to the slot's own descriptors, not copies, so the slot has
    // to stay in place while the record is read.
    int plane = slot->planeIndex >= 0 && slot->planeIndex < 3 ? slot->planeIndex : 0;
    dog->record.Main[plane] = &d;
    if (slot->secondDescriptor.Format) dog->record.Second[plane] = &slot->secondDescriptor;
    imageDescResolution(&d);
    return 1;
}

// Compares front and back in millimetres, and each image's width with the length derived from the
// scanned lines. Thresholds are inclusive: at the default of 15 mm for X, a difference of 14
// passes and 15 fails. All enabled checks run before the verdict, so the log shows each failure.
int CTL_DocumentDone(const DocumentRecord& copy, int lines, int resolution) {
    LibraryState& st = libraryState();
    // The back image sits in plane 2 in image mode 1 and in plane 1 otherwise.
    int front = 0, back = RSet.ImageMode == 1 ? 2 : 1;
    const ImageDescriptor* f = copy.Main[front];
    const ImageDescriptor* b = copy.Main[back];
    bool failed = false;
    if (!f || !b) {
        logTrace(0x8, "CTL_DocumentDone skipped only 1 image available");
    } else {
        logTrace(0x8, "CTL_DocumentDone start... (%d) ", int(f->DocNumber));
        if (st.isCtlX) {
            int fm = pixtomm(f->Width, f->ResolutionX), bm = pixtomm(b->Width, b->ResolutionX);
            int diff = std::abs(fm - bm);
            logTrace(0x8, "CTL_DocumentDone diff X %d", diff);
            logTrace(0x8, "CTL_DocumentDone Threshold X %d", st.thCtlXMM);
            if (diff >= st.thCtlXMM) {
                failed = true;
                logPrintf("CTL_DocumentDone X (%d) diff %d", int(f->DocNumber), diff);
                logPrintf("CTL_DocumentDone X Front %d pixels, %d mm", f->Width, fm);
                logPrintf("CTL_DocumentDone X Back %d pixels, %d mm", b->Width, bm);
            }
        }
        if (st.isCtlY) {
            int fm = pixtomm(f->Height, f->ResolutionX), bm = pixtomm(b->Height, b->ResolutionX);
            int diff = std::abs(fm - bm);
            logTrace(0x8, "CTL_DocumentDone diff Y %d", diff);
            logTrace(0x8, "CTL_DocumentDone Threshold Y %d", st.thCtlYMM);
            if (diff >= st.thCtlYMM) {
                failed = true;
                logPrintf("CTL_DocumentDone Y (%d) diff %d", int(f->DocNumber), diff);
                logPrintf("CTL_DocumentDone Y Front %d pixels, %d mm", f->Height, fm);
                logPrintf("CTL_DocumentDone Y Back %d pixels, %d mm", b->Height, bm);
            }
        }
        logTrace(0x8, "CTL_DocumentDone end");
    }
    // Unlike the X and Y checks, this one does not need both images; a missing side is skipped and
    // the other still checked.
    if (st.isCtlW == 1) {
        logTrace(0x8, "CTL_DocumentDone doclen start ...");
        for (int index = 0; index < 2; ++index) {
            const ImageDescriptor* d = index == 0 ? f : b;
            if (!d) continue;
            if (index == 0)
                logTrace(0x8, "CTL_DocumentDone checking front (%d)", int(d->DocNumber));
            else
                logTrace(0x8, "CTL_DocumentDone checking back %d", int(d->DocNumber));
            int width = pixtomm(d->Width, d->ResolutionX);
            logTrace(0x8, "CTL_DocumentDone valf to check: %d", width);
            logTrace(0x8, "CTL_DocumentDone documentl: %d", lines);
            int length;
            // Mode 0 converts the lines at the resolution passed in. Other modes convert at 200,
            // and without an OCR camera the lines are first scaled by 200/133, so 1330 lines count
            // as 2000.
            if (RSet.ImageMode == 0)
                length = pixtomm(lines, resolution);
            else
                length = hasOcrCamera() ? pixtomm(lines, 200) : pixtomm(lines * 200 / 133, 200);
            logTrace(0x8, "CTL_DocumentDone ldocumentl: %d", length);
            int diff = std::abs(width - length);
            logTrace(0x8, "CTL_DocumentDone diff W %d", diff);
            logTrace(0x8, "CTL_DocumentDone Threshold W %d", st.thCtlWMM);
            if (diff >= st.thCtlWMM) {
                failed = true;
                if (index == 0)
                    logPrintf("CTL_DocumentDone doclen valf to check: %d mm (%d)", width, int(d->DocNumber));
                else
                    logPrintf("CTL_DocumentDone (%d) doclen valf to check: %d mm", int(d->DocNumber), width);
                logPrintf("CTL_DocumentDone doclen ldocumentl: %d mm - dres: %d", length, resolution);
                logPrintf("CTL_DocumentDone doclen index: %d", index);
            }
        }
        logTrace(0x8, "CTL_DocumentDone doclen end");
    }
    if (!failed) return 0;
    if (!reportError(2048)) screenOutLine("*** File Write Error - Stopping!");
    // Lowering the run flag also lets completionTail send the all-done notice once the document
    // list is empty.
    engineFlags().runFlag = 0;
    return 1;
}

namespace {

// The end of a completion: buffers, the error count-down and the run's all-done callback.
void completionTail(uint32_t document, int sideId) {
    EngineFlags& f = engineFlags();
    LinkState& ls = linkState();
    docBufferFreeAll(document);
    // After an error each completion lowers the last started number by one, down to 0, so the test
    // below can be met although later documents never complete. With 8 started and document 7
    // completing last, 8 drops to 7 and 7 <= 7 holds.
    if (f.errorSeen && ls.lastStarted > 0) --ls.lastStarted;
    if (dogCount() == 0 && !f.allDoneSent && !f.runFlag && ls.lastStarted <= document) {
        logTrace(0x2, " P rotProc\t\t[%04d, %d] AllDone CB start", int(document), sideId);
        // The exchange settles who sends the notice: only the caller that still finds 0 goes on,
        // so it is not sent twice.
        if (!f.allDoneSent.exchange(1)) {
            f.oneDocumentGate = 0;
            if (CqIntFn fn = callbacks().allDone)
                callbackInt(fn, int(document));
            else
                screenOutLine("... all images processed");
        }
        logTrace(0x2, " P rotProc\t\t[%04d, %d] AllDone CB end", int(document), sideId);
    }
}

} // namespace

// There is no record to hand over here, so neither the document-done callback nor docDoneEvent is
// used. The tail still runs, because the buffers must be freed and this may be the last document
// of the run.
void completeUnlinked(SideRecord* slot) {
    cqStop();
    std::lock_guard lock(docMutex());
    completionTail(slot->mainDescriptor.DocNumber, slot->sideId);
}

void completeDocument(SideRecord* slot, bool alwaysSignal) {
    uint32_t document = slot->mainDescriptor.DocNumber;
    int sideId = slot->sideId;
    std::lock_guard lock(docMutex());
    int position = dogClearSides(document, sideBits(sideId));
    // A side that leaves other sides outstanding ends here without a signal; the one that clears
    // the last bits carries on with the completion.
    if (position < 0 || position > 255) return;
    logTrace(0x8, "    %2d(%04d) Dog remove ... %d", sideId, int(document), int(document));
    DogRecord* dog = dogRelease(document);
    if (!dog) return;
    logTrace(0x8, "    %2d(%04d) ... Dog removed %p", sideId, int(document), static_cast<void*>(dog));
    runRecords().lastFinished = document;
    logTrace(0x2, " P\trotProc\t\t[%04d, %d] DocDone CB ...", int(document), sideId);
    // The copy is shallow: its image pointers still lead to the slots' descriptors. The callbacks
    // below get the released record itself.
    DocumentRecord copy = dog->record;
    CTL_DocumentDone(copy, slot->maximumLines, slot->mainDescriptor.ResolutionX);
    Callbacks& cb = callbacks();
    if (runRecords().touchAndGoMarks[0] && cb.documentDoneHC) {
        callbackPtrResult(cb.documentDoneHC.load(), &dog->record);
        logTrace(0x2, " P rotProc\t\t[%04d, %d] DocDoneHC CB end", int(document), sideId);
    } else {
        // The gate is opened before the callback runs. The touch-and-go branch above leaves it as
        // it is and does not set docDoneEvent on its own account.
        engineFlags().oneDocumentGate = 0;
        if (CqDocumentFn fn = cb.documentDone) {
            callbackPtrResult(fn, &dog->record);
            // Without a callback the event is the only notice of the finished document. When
            // alwaysSignal is set, the line after this block sets it instead, so it is set once
            // and not twice.
            logTrace(0x2, " P rotProc\t\t[%04d, %d] DocDone CB end", int(document), sideId);
        } else if (!alwaysSignal) {
            eventSet(docDoneEvent());
        }
    }
    if (alwaysSignal) eventSet(docDoneEvent());
    // Comes last because it frees the document's registered buffers, which the descriptors handed
    // to the callbacks may still point to.
    completionTail(document, sideId);
}

namespace {

// Copies a built path into a record's path field; false (field emptied) when it does not fit.
bool storePath(char (&field)[kPathSize], const std::string& path) {
    // The terminator must fit as well, so the longest path stored is kPathSize - 1 characters.
    if (path.size() >= sizeof field) {
        field[0] = 0;
        return false;
    }
    std::memcpy(field, path.c_str(), path.size() + 1);
    return true;
}

// Formats 4 and 6 take 1-bit rows: binarises the descriptor's 8-bit image into a new buffer that the
// document's register holds. False (error 16384 reported) when there is no result.
bool binariseForFormat(ImageDescriptor& d) {
    if (d.Format != CQ_FORMAT_TIFF_G4 && d.Format != CQ_FORMAT_TIFF_BITONAL) return true;
    BinarisedImage b = binariseImage(d.Data, d.Width, d.Height, uint32_t(d.BinarizeMethod),
                                     uint32_t(d.BinarizeParameter));
    if (b.result != 1 || !b.data) {
        reportError(16384);
        return false;
    }
    // Registering the new buffer leaves its freeing to docBufferFreeAll at completion. The 8-bit
    // source is not freed here; the descriptor merely stops pointing to it.
    docBufferAdd(b.data, d.DocNumber);
    d.Data = b.data;
    d.Size = b.size;
    d.Width = uint16_t(b.width);
    return true;
}

// The output stage, then the image-scanned callback or the file and the image-stored callback.
// True when the image reached the application: saved, or taken by the image-scanned callback. A failed
// output stage is reported and stops the run; a refused image or a file not written is reported.
bool deliverImage(ImageDescriptor& d, SideRecord* slot, CqImageFn scanned, CqImageFn stored, bool second,
                  const char* extension) {
    const int result = compressImage(&d, slot);
    // Any result other than 1 doubles as the error code to report.
    if (result != 1) {
        reportError(result);
        cqStop();
        return false;
    }
    if (scanned) {
        int answer = callbackPtrResult(scanned, &d);
        // The two images follow different rules: the main image is taken only on an answer of 1,
        // the second on any answer that is not negative. An answer of 0 therefore refuses a main
        // image but accepts a second one.
        const bool refused = second ? answer < 0 : answer != 1;
        if (refused) reportError(32768);
        return !refused;
    }
    // Reached only without an image-scanned callback; when there is one, neither the file is
    // written nor the stored callback called. The stored callback follows a successful save only.
    if (cqsiSave(&d, extension) != 1) {
        reportError(2048);
        return false;
    }
    if (stored) callbackPtrResult(stored, &d);
    return true;
}

// The second image: a window of the finished main image with its own name, format and callbacks.
void finishSecondImage(SideRecord* slot) {
    ImageDescriptor& s = slot->secondDescriptor;
    const ImageDescriptor& m = slot->mainDescriptor;
    logTrace(0x8, " P rotProc\t\t%2d(%04d) Window processing %d", slot->sideId, int(m.DocNumber), int(s.Format));
    // The window runs from its offsets to the edges of the main image.
    s.Width = uint16_t(std::min<int32_t>(slot->transferLines, 0xFFFF));
    // The descriptor's sizes are 16 bits wide, so larger values are held at 65535 instead of
    // wrapping round.
    s.Height = uint16_t(std::min<int32_t>(slot->columnHeight, 0xFFFF));
    s.Data = nullptr; // a slot copy may still hold the previous document's (freed) window
    s.DocNumber = m.DocNumber;
    const bool bitonal = s.Format == CQ_FORMAT_TIFF_G4 || s.Format == CQ_FORMAT_TIFF_BITONAL;
    // Sharing the picture is limited to the 1-bit formats because binariseForFormat then puts its
    // result in a new buffer. In other formats the descriptor would pass the main image's own
    // memory to the output stage.
    if (bitonal && slot->image &&
        windowIsWholePicture(slot->placedWidth, slot->outputHeight, s.OffsetX, s.OffsetY, s.Width,
                             s.Height)) {
        // Binarised from the picture itself: a copy would hold the same pixels and be let go at once.
        s.Data = slot->image;
        s.Width = uint16_t(slot->placedWidth);
        s.Height = uint16_t(slot->outputHeight);
        s.Size = uint32_t(s.Width) * s.Height;
    } else {
        if (cropSecondImage(slot) != 1 || !s.Data) {
            // This stops the run, but the caller still goes on to finish the main image and
            // complete the document.
            cqStop();
            return;
        }
        docBufferAdd(s.Data, s.DocNumber);
        docBufferMarkReleased(s.Data, s.DocNumber);
    }
    s.NamePattern = slot->secondPattern;
    s.Folder = slot->secondFolder;
    {
        // The lock covers the lookup only; binarising and delivery run without it. If the document
        // has left the list, the second image still goes out, with no record and no code line.
        std::lock_guard lock(docMutex());
        if (DogRecord* dog = dogFind(s.DocNumber)) {
            s.Document = &dog->record;
            s.CodeLine = dog->record.CodeLine;
        } else {
            s.Document = nullptr;
            s.CodeLine = nullptr;
        }
    }
    storePath(slot->secondPath, imagePath(slot->secondFolder, slot->secondPattern, slot->secondExtension,
                                          slot->secondAutoExtension != 0, long(s.DocNumber)));
    s.Path = slot->secondPath;
    imageDescResolution(&s);
    if (!binariseForFormat(s)) {
        cqStop();
        return;
    }
    deliverImage(s, slot, slot->secondScanned, slot->secondStored, true,
                 slot->secondAutoExtension ? slot->secondExtension : "");
}

} // namespace

void onlineShowImage(SideRecord* slot) {
    PreviewPicture picture{slot->image, slot->placedWidth, slot->outputHeight, slot->placedWidth, 1};
    previewPaint(cqGetOnlineWin(0), picture);
}

// The order of steps matters. The preview and the second image use the full-size picture, so they
// come before the reduction. The main descriptor takes its width and height from the slot, so it
// is filled in after it.
void finishSideImage(SideRecord* slot) {
    ImageDescriptor& m = slot->mainDescriptor;
    const int document = int(m.DocNumber), sideId = slot->sideId;
    logTrace(0x2, " P rotProc\t\t[%04d, %d] input complete signal", document, sideId);
    if (slot->lastPacket) slotFreeImage(slot);

    // Raw image: cut to the document and framed, or the whole track.
    if (m.Flags & 0x100) {
        const int frame = m.FrameWidth;
        // Counted in 64 bits so that width times height cannot overflow before it is compared with
        // the buffer size.
        int64_t height = int64_t(slot->columnHeight) + frame;
        const int64_t width = slot->placedWidth;
        // The search for blank rows starts at the last byte of the picture, so it is skipped if
        // the buffer does not reach that far. With width 1000, 600 columns and frame 10, the
        // height is 610 and the start is byte 609999; 40 blank rows leave 570, and the frame then
        // makes it 579.
        if (slot->placementBuffer && width > 0 && width * height <= slot->placementBufferSize) {
            int blank = findDoc2(slot->placementBuffer + width * height - 1, int(width), width * height,
                                 255 - cutHeldAcross(slot->planeIndex));
            logTrace(0x8, " P rotProc\t\t%2d(%04d) findDoc2() returns %d", sideId, document, blank);
            if (blank > 0) height -= blank;
        }
        // A frame of F pixels adds F - 1 rows; without a frame nothing is taken off.
        if (frame > 0) height += frame - 1;
        // Stored before the framing call, which is given nothing but the slot.
        slot->outputHeight = int32_t(height);
        blackenFrame(slot);
        logTrace(0x8, " P rotProc\t\t%2d(%04d) blackenFrame() done", sideId, document);
    } else {
        // Without the flag nothing is trimmed or framed, and the number of transfer lines becomes
        // the row width.
        slot->outputHeight = slot->columnHeight;
        slot->placedWidth = slot->transferLines;
    }
    logTrace(0x8, " P rotProc\t\t%2d(%04d) Raw processing ends", sideId, document);
    // No copy is made: the image is the placement buffer itself.
    slot->image = slot->placementBuffer;

    if (slot->previewFlag && RSet.OnlineDisplay) onlineShowImage(slot);
    if (slot->secondDescriptor.Format) finishSecondImage(slot);

    if (slot->reduction == 1) {
        logTrace(0x8, "    %2d(%04d) Reducing ...", sideId, document);
        reduceMainImage(slot);
    }
    const int linked = imageDescMain(slot);
    readFrontImageCodeLine(slot);
    // A main image whose document has left the list is not delivered, although its second image
    // may already have gone out.
    if (linked != 1) {
        completeUnlinked(slot);
        return;
    }
    bool delivered = false;
    // Done after the code line has been read, because from here the descriptor may point to 1-bit
    // rows instead of the 8-bit picture.
    if (binariseForFormat(m)) {
        storePath(slot->mainPath, imagePath(slot->mainFolder, slot->mainPattern, slot->mainExtension,
                                            slot->mainAutoExtension != 0, long(m.DocNumber)));
        m.Path = slot->mainPath;
        delivered = deliverImage(m, slot, slot->scanned, slot->stored, false,
                                 slot->mainAutoExtension ? slot->mainExtension : "");
    } else {
        // The error has been reported by binariseForFormat, so only the stop remains.
        cqStop();
    }
    if (!slot->scanned) screenOutLine(slot->mainPath);
    logTrace(0x2, " P rotProc\t\t[%04d, %d] End image processing", document, sideId);
    // The side code takes the top byte and the document number the 24 bits below it: document 5
    // with side code 2 gives 0x02000005.
    if (delivered) runRecords().lastImageSaved = int(m.DocNumber | (uint32_t(m.SideCode) << 24));
    logTrace(0x8, "    %2d(%04d) Dog processing ...", sideId, document);
    // Runs whether or not the image was delivered; otherwise this side's bits would stay set and
    // the document could not complete.
    completeDocument(slot);
}
