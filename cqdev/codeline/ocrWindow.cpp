/*
 * Fetches the scanner's OCR window for a document, runs the PC decode on it when merging is on and
 * the engine is loaded, and releases the image. The decoded text is read back from the shared
 * result store, not returned to the caller.
 */
#include "ocrWindow.h"
#include "allocator.h"
#include "codeLineText.h"
#include "debugDumps.h"
#include "imageWindows.h"
#include "linkState.h"
#include "ocrDecode.h"
#include "ocrEngine.h"
#include "ocrResult.h"
#include "runRecords.h"
#include "traceLog.h"
#include "windowTransfer.h"

#include "cqsettings.h"
#include "cqutil.h"
#include "plat/clock.h"

int ocrswDecode(int lengthMM, int& parameter) {
    // Done before any early return, so the previous document's text is not taken for this one's.
    clearOcrResultText();
    const int readMode = runRecords().defaultReadMode;
    // The legacy image mode reads window 4 only, and decodes it unless the read mode is exactly the
    // alternative zone's.
    const bool legacy = RSet.ImageMode == 1;
    const int index = !legacy && (readMode & kAlternativeZoneBit) ? 5 : 4;
    ImageWindow w;
    if (!imageWindowSnapshot(index, w) || w.enable != 1) return 0;
    const int width = mmtopix(lengthMM, 200);
    if (!windowReadable(w, width)) {
        logPrintf("E\tocrswDecode(): window %d of %d x %u is not read", index, width, w.HEIGHTROW);
        return 0;
    }
    uint8_t* image = nullptr;
    const int read = fetchWindowImage(index, w, 2u * uint32_t(RSet.InHeightFrontRed), width, parameter, &image);
    if (read == 0) return 0;
    // A negative read ends with 1, unlike the 0 above; neither path decodes.
    if (read < 0) return 1;
    const int height = int(w.HEIGHTROW);
    const bool decode = !(legacy && readMode == kAlternativeZoneBit);
    if (decode && linkState().mergeMode != 0 && ocrEngineLoaded()) {
        logTrace(0x5, "Start ocr from pc...");
        const uint64_t t0 = plat::nowMs();
        const int code = ocrDecodeWindow(readMode, image, width, height, traceLevel());
        logTrace(0x5, "OCR-Data in %d ms", int(plat::nowMs() - t0));
        logTrace(0x5, "End ocr from pc");
        // The dump is written on trace bit 0x400, or for a code below 1 when the error setting is
        // 1.
        if (traceOn(0x400) || (code < 1 && RSet.DECODESWTRACEERROR == 1)) {
            char text[kOcrTextSize], safe[48];
            getOcrResult(text, sizeof text);
            fileNameText(text, safe, sizeof safe);
            dumpOcrInput(dumpName("Ocrsw%04d_%d_%d_%s_.raw", RSet.DocCounter + 1, width, height, safe));
        }
    }
    // The dump uses the image remembered by the decoder, so the order must stay dump, forget,
    // free.
    forgetOcrInput();
    freeCounted(image);
    parameter = 3;
    return 1;
}
