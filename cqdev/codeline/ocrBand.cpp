/*
 * Takes the code-line band from the OCR camera and turns it into text. The samples arrive column
 * by column; they are corrected with the camera's gains and turned into an ordinary grey image,
 * which then goes either to the barcode decoder or to the OCR engine. Both results share the same
 * copy and reject trimming, and the image is freed at the end whether or not anything was decoded.
 */
#include "ocrBand.h"
#include "allocator.h"
#include "bandBits.h"
#include "barcodeStrips.h"
#include "codeLineHistory.h"
#include "codeLineText.h"
#include "codeLineTrim.h"
#include "commandProtocol.h"
#include "debugDumps.h"
#include "frontImageOcr.h"
#include "linkState.h"
#include "ocrCameraGains.h"
#include "ocrDecode.h"
#include "ocrEngine.h"
#include "ocrResult.h"
#include "runRecords.h"
#include "settingsFile.h"
#include "traceLog.h"
#include "windowImageStore.h"

#include "cqheap.h"
#include "cqsettings.h"
#include "plat/clock.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kSizeWord = 4; // the band starts with its size

// The band as an image of 96 rows (sensor row 0 first) and w columns, mirrored left to right.
uint8_t* bandImage(const uint8_t* samples, int w) {
    auto* image = static_cast<uint8_t*>(Lmalloc(size_t(w) * kBandRows));
    if (!image) return nullptr;
    // One copy of the gains serves the whole band, so a table replaced meanwhile cannot mix into
    // it.
    const OcrCameraGains g = ocrCameraGains();
    for (int j = 0; j < w; ++j)
        for (int r = 0; r < kBandRows; ++r) {
            // With black 20 and gain 2048, a sample of 120 becomes 100 x 2 = 200, while 200 gives
            // 360 and is held at 255. A sample below black counts as 0.
            float v = float(samples[size_t(j) * kBandRows + size_t(r)]);
            float corrected = std::max(0.0f, v - float(g.black[r])) * float(g.gain[r]) / 1024.0f;
            // A negative gain never makes a negative byte.
            image[size_t(r) * size_t(w) + size_t(w - 1 - j)] = uint8_t(std::clamp(corrected, 0.0f, 255.0f));
        }
    return image;
}

} // namespace

void decodeCameraBand(const uint8_t* band, uint32_t n, char* text, size_t size) {
    if (text && size) text[0] = '\0';
    if (!band || !text || size == 0 || n < kSizeWord) return;
    // Whole columns only, rounded down to a multiple of 4: 9700 bytes less the size word are 101
    // columns, of which 100 are used.
    const int w = int((n - kSizeWord) / kBandRows / 4 * 4);
    if (w < 4) {
        logPrintf("W\tdecodeOcrBand(): a band of %u bytes holds no columns", n);
        return;
    }
    uint8_t* image = bandImage(band + kSizeWord, w);
    if (!image) return;
    if (traceOn(0x400)) writeGreyBmpDump(dumpName("ocr%04d.BMP", RSet.DocCounter + 1), image, w, kBandRows);
    const int readMode = runRecords().defaultReadMode;
    if (linkState().mergeMode != 0 && readMode >= 1) {
        logTrace(0x5, "Start DecodeCQSImage ocr from pc...");
        const uint64_t t0 = plat::nowMs();
        if (runRecords().re13bDecoding) storeWindowImage(image, w, kBandRows, w, 256, true);
        char decoded[kOcrEngineTextSize] = {};
        bool decodedSomething = false;
        // The barcode flag replaces optical reading for this band; if the bits cannot be prepared,
        // the text stays empty and the OCR engine is not tried instead.
        if (runRecords().barcodeFlag) {
            auto* bits = static_cast<uint8_t*>(Lmalloc(size_t(w) * kBandSampleBytes));
            if (bits && prepareBarcodeBand(image, w, engineSettings().barcodeThreshold, bits)) {
                if (traceOn(0x400))
                    writeDump(dumpName("bar%04d_%04d_%03d.raw", ocrCounter().load(), w, 48), bits,
                              size_t(w) * kBandSampleBytes);
                int capacity = sizeof decoded;
                decodeBarcodeBits(bits, w * kBandSampleBytes, decoded, capacity);
                // ocrDecodeGrey stores its own result, so the barcode path has to do it here.
                setOcrResult(decoded);
                decodedSomething = true;
            }
            Lfree(bits);
        } else if (ocrEngineLoaded()) {
            ocrDecodeGrey(readMode, image, kBandRows, decoded, w, kBandRows, kBandRows, 200);
            decodedSomething = true;
        }
        if (decodedSomething) {
            copyBounded(text, size, decoded);
            trimOpticalRejects(text, size);
            logTrace(0x5, "OCR-Data in %d ms ==> [%s]", int(plat::nowMs() - t0), text);
            logTrace(0x5, "End ocr from pc");
        }
    }
    Lfree(image);
}

int decodeOcrBand(char* text, size_t size) {
    if (text && size) text[0] = '\0';
    uint8_t* band = nullptr;
    uint32_t n = 0;
    int r = USB_InReceiveOCR(&band, &n);
    // Without a band there is nothing to decode or free. Otherwise the buffer belongs to this
    // function, which releases it after decoding while still returning the receive code.
    if (!band) return r;
    decodeCameraBand(band, n, text, size);
    freeCounted(band);
    return r;
}
