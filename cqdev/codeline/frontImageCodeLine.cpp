/*
 * Decides whether a side's main image should yield a code line, reads it and hands it to the
 * application. The gates run cheapest first: scanner and read mode, then side, then the decoder,
 * chosen by pixel depth and by whether E13B re-decoding is on. An optical text may be merged with
 * the magnetic line kept for the same document number before one callback receives the result.
 */
#include "frontImageCodeLine.h"
#include "callbacks.h"
#include "codeLineHistory.h"
#include "codeLineMerge.h"
#include "codeLineText.h"
#include "deviceInfo.h"
#include "e13bRedecode.h"
#include "frontImageOcr.h"
#include "linkState.h"
#include "runRecords.h"
#include "settingsFile.h"
#include "sideRecord.h"
#include "traceLog.h"

#include "cqutil.h"

int readFrontImageCodeLine(SideRecord* slot) {
    if (!slot || !hasOcrCamera()) return 0;
    const uint32_t caps = deviceInfo().capabilities;
    const int readMode = runRecords().defaultReadMode;
    const bool redecode = runRecords().re13bDecoding;
    if ((caps & 0x200) && !(readMode & kAlternativeZoneBit)) return 0;
    ImageDescriptor* d = &slot->mainDescriptor;
    if (d->SideCode != 1 && d->SideCode != 2) return 0;
    if (!(readMode & kOpticalBits) && !redecode) return 0;
    // The band height is set in millimetres, so the row count follows the image's own resolution.
    const int bandRows = mmtopix(engineSettings().ocrWindowHeightMM, d->ResolutionX);
    const uint32_t document = d->DocNumber;
    const bool colour = d->BitsPerPixel == 24;
    const int packed = (d->Flags & 0x100) ? 1 : 0;
    char text[kMergeWorkSize] = {};
    int r;
    if (redecode)
        r = colour ? DecodeCQSRE13BColor(d, bandRows, text, sizeof text, packed, document)
                   : DecodeCQSRE13B(d, bandRows, text, sizeof text, document);
    else
        r = colour ? DecodeCQSImageColor(d, bandRows, text, sizeof text, packed)
                   : DecodeCQSImage(d, bandRows, text, sizeof text);
    // Only a negative result stops here; an empty text has length 0 and is still counted and
    // delivered.
    if (r < 0) return 0;
    ++ocrCounter();
    char line[kMergeWorkSize] = {};
    // With re-decoding on, the text already is the E13B line, so it is passed on unmerged.
    if ((readMode & kMicrBits) && !redecode) {
        char micr[kHistoryLineSize];
        historyLine(document, micr, sizeof micr);
        mergeCodelines(document, text, micr, line, sizeof line, readMode, scanSet().ReadMode);
    } else {
        copyBounded(line, sizeof line, text);
    }
    logTrace(0x2, " M\tRotproc\t[%04d] Codeline Call Back start", int(document));
    Callbacks& cb = callbacks();
    // The plain callback wins when both are set; with neither, the result is 0 although the
    // decoder has run and been counted.
    if (CqCodeLineFn fn = cb.codeLine)
        callbackPtr(fn, line);
    else if (CqCodeLineVBFn fn = cb.codeLineVB)
        callbackBstr(fn, line);
    else
        return 0;
    logTrace(0x2, " M\tRotproc\t[%04d] Codeline Call Back end", int(document));
    return 1;
}
