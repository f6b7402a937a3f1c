/*
 * Turns the image of one side into code-line text. Both decoders follow the same path: check the
 * settings and the image size, run the engine into a buffer of the engine's own size, copy the
 * text bounded to the caller, clean its rejects and store it in the document record. The caller's
 * text is emptied first, so a refused image leaves an empty string beside the -1.
 */
#include "frontImageOcr.h"
#include "codeLineText.h"
#include "codeLineTrim.h"
#include "dog.h"
#include "linkState.h"
#include "ocrDecode.h"
#include "ocrEngine.h"
#include "ocrResult.h"
#include "runRecords.h"
#include "traceLog.h"

#include "cqsettings.h"
#include "plat/clock.h"

#include <cstring>
#include <mutex>

namespace {

// The product is formed in 64 bits so that large dimensions cannot wrap. A grey image of 1000 x
// 500 needs a Size of at least 500000.
bool ready(const ImageDescriptor* d, size_t bytesPerRow) {
    return d && d->Data && d->Width > 0 && d->Height > 0 &&
           uint64_t(d->Size) >= uint64_t(bytesPerRow) * d->Height;
}

bool enabled() {
    return linkState().mergeMode != 0 && ocrEngineLoaded() && runRecords().defaultReadMode >= 1;
}

} // namespace

void setDocumentCodeLine(ImageDescriptor* d, const char* text) {
    if (!d) return;
    std::lock_guard lock(docMutex());
    if (DocumentRecord* doc = d->Document) copyBounded(doc->CodeLine, sizeof doc->CodeLine, text);
}

void trimOpticalRejects(char* text, size_t size) {
    char reject = codeLineReject();
    if (!replaceChar(text, '?', reject)) return;
    char trimmed[kOcrTextSize];
    // A negative trim result keeps the text with its rejects replaced but untrimmed.
    if (OCR_Sfronda(text, trimmed, sizeof trimmed, reject, 0, traceLevel()) >= 0)
        copyBounded(text, size, trimmed);
}

int DecodeCQSImage(ImageDescriptor* d, int bandRows, char* text, size_t size) {
    if (!text || size == 0) return -1;
    text[0] = '\0';
    if (!enabled() || !ready(d, d ? d->Width : 0)) return -1;
    logTrace(0x5, "Start DecodeCQSImage ocr from pc...");
    const uint64_t t0 = plat::nowMs();
    char decoded[kOcrEngineTextSize];
    // The engine's code is not passed on: ocrDecodeGrey empties decoded before its own checks, so
    // its early failures give length 0, not -1. The full height goes in as rows256, which replaces
    // bandRows for the alternative zone font.
    ocrDecodeGrey(runRecords().defaultReadMode, d->Data, d->Height, decoded, d->Width, d->Height, bandRows,
                  d->ResolutionX);
    copyBounded(text, size, decoded);
    trimOpticalRejects(text, size);
    logTrace(0x5, "OCR-Data in %d ms ==> [%s]", int(plat::nowMs() - t0), text);
    logTrace(0x5, "End ocr from pc");
    setDocumentCodeLine(d, text);
    return int(strlen(text));
}

int DecodeCQSImageColor(ImageDescriptor* d, int bandRows, char* text, size_t size, int packed) {
    if (!text || size == 0) return -1;
    text[0] = '\0';
    // At width 101 a packed row has 303 bytes and a padded one 304.
    const size_t stride = d ? (packed ? 3 * size_t(d->Width) : (3 * size_t(d->Width) + 3) / 4 * 4) : 0;
    if (!enabled() || !ready(d, stride)) return -1;
    logTrace(0x5, "Start DecodeCQSImageColor ocr from pc...");
    const uint64_t t0 = plat::nowMs();
    char decoded[kOcrEngineTextSize];
    ocrDecodeColor(runRecords().defaultReadMode, d->Data, d->Height, decoded, d->Width, bandRows,
                   d->ResolutionX, packed);
    copyBounded(text, size, decoded);
    trimOpticalRejects(text, size);
    logTrace(0x5, "OCR-Data in %d ms ==> [%s]", int(plat::nowMs() - t0), text);
    logTrace(0x5, "End ocr from pc");
    setDocumentCodeLine(d, text);
    return int(strlen(text));
}
