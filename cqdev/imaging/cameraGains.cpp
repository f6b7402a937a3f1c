/*
 * Turns a calibration block into per-pixel gains and black levels, and later recomputes gains from
 * captured dark lines. A download clears KFactorTable and the loaded flag, fetches the block and
 * passes it to loadKFactorBlock, which also keeps the received levels in rawRows. recalcKFactor
 * starts from those received levels, so a block has to be loaded before it is called.
 */
#include "cameraGains.h"
#include "ocrCameraGains.h"
#include "allocator.h"
#include "callbacks.h"
#include "commandProtocol.h"
#include "deviceCommands.h"
#include "traceLog.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

int32_t KFactorTable[kGainRows][kCameraPixels];

namespace {

// The calibration bytes as received: white levels in rows 0-5, black levels in rows 6 and 7.
int32_t rawRows[kGainRows][kCameraPixels];
OcrCameraTables ocrTables;
std::atomic<bool> loaded{false};
std::atomic<uint64_t> lastRecalculation{0};

// The OCR levels follow the eight camera rows: 8 x 864 = 6912, and the black levels come 96 white
// bytes later.
constexpr uint32_t kOcrWhiteOffset = 6912, kOcrBlackOffset = 7008;

// 261120 / (white - black) truncated, 20480 for a result outside 1 to 20480 (a white level not above
// the black level included).
int32_t gainFor(int white, int black) {
    // White 200 over black 20 gives 261120 / 180 = 1450, a gain of about 1.42; a span of 12 would
    // give 21760 and is held at 20480. Byte levels keep the span at 255 or less, so no gain falls
    // below 1024.
    int span = white - black;
    if (span <= 0) return kGainMax;
    double gain = std::trunc(double(kGainWhite) / span);
    return gain < 1 || gain > kGainMax ? kGainMax : int32_t(gain);
}

void logRowStatistics(int row) {
    double minimum = 1e30, maximum = -1e30, sum = 0, squares = 0;
    for (int i = 0; i < kCameraPixels; ++i) {
        // Gain rows are logged as factors, black rows as plain levels.
        double v = row < 6 ? KFactorTable[row][i] / double(kGainOne) : KFactorTable[row][i];
        minimum = std::min(minimum, v);
        maximum = std::max(maximum, v);
        sum += v;
        squares += v * v;
    }
    double mean = sum / kCameraPixels;
    // Rounding can leave a tiny negative variance when all pixels are nearly equal; the lower
    // bound keeps sqrt from returning NaN.
    double deviation = std::sqrt(std::max(0.0, squares / kCameraPixels - mean * mean));
    logPrintf("MaxFactor - Index %d Min:%3.2f, Med:%3.2f, Max:%3.2f, Devstd:%3.2f", row, minimum, mean,
              maximum, deviation);
}

void writeDump(const uint8_t* block) {
    FILE* f = std::fopen("KFactor.dat", "wb");
    if (!f) {
        logPrintf("E\tcqDownLoadKFactor() KFactor.dat not written");
        return;
    }
    if (std::fwrite(block, 1, kCalibrationDumpBytes, f) != kCalibrationDumpBytes)
        logPrintf("E\tcqDownLoadKFactor() KFactor.dat not written");
    std::fclose(f);
}

} // namespace

const OcrCameraTables& ocrCameraTables() {
    return ocrTables;
}
bool gainsLoaded() {
    return loaded;
}
void setGainsLoaded(bool value) {
    loaded = value;
}
uint64_t lastGainRecalculation() {
    return lastRecalculation;
}
void noteGainRecalculation(uint64_t ms) {
    lastRecalculation = ms;
}

void loadKFactorBlock(const uint8_t* block) {
    if (traceOn(0x10)) writeDump(block);
    for (int row = 0; row < kGainRows; ++row) {
        // Front colours pair with black row 6, back colours with row 7. The black level comes
        // straight from the block because rawRows receives rows 6 and 7 only after the gain rows
        // are done.
        const int blackRow = row < 3 ? 6 : 7;
        for (int i = 0; i < kCameraPixels; ++i) {
            rawRows[row][i] = block[row * kCameraPixels + i];
            KFactorTable[row][i] =
                row < 6 ? gainFor(rawRows[row][i], block[blackRow * kCameraPixels + i]) : rawRows[row][i];
        }
        logRowStatistics(row);
    }
    for (int i = 0; i < kOcrCameraPixels; ++i) {
        ocrTables.gain[i] = block[kOcrWhiteOffset + i];
        ocrTables.black[i] = block[kOcrBlackOffset + i];
        logTrace(0x10, "KFACTOR OCR - Index %d,%d:%d", 0, i, int(ocrTables.gain[i]));
        logTrace(0x10, "KFACTOR OCR - Index %d,%d:%d", 1, i, int(ocrTables.black[i]));
        // Until here the gain entry holds the white level, which the trace shows; its black level
        // must already be stored.
        ocrTables.gain[i] = gainFor(ocrTables.gain[i], ocrTables.black[i]);
    }
    // The code-line band reader corrects its samples with the same tables.
    OcrCameraGains band{};
    // Both table lengths bound the loop; band starts zeroed, so entries it does not reach stay 0.
    for (int i = 0; i < kOcrCameraPixels && i < kOcrCameraRows; ++i) {
        band.gain[i] = ocrTables.gain[i];
        band.black[i] = ocrTables.black[i];
    }
    setOcrCameraGains(band);
}

int cqDownLoadKFactor() {
    auto* block = static_cast<uint8_t*>(allocRetry(kCalibrationBlockBytes));
    if (!block) return -9;
    std::memset(KFactorTable, 0, sizeof KFactorTable);
    loaded = false;
    if (!USB_Open()) {
        freeCounted(block);
        return -1;
    }
    if (devCmdNr(kOpGainTables) < 1) {
        logPrintf("E\tcqDownLoadKFactor() Error [%d]", 8192 + 11);
        reportError(8192 + 11);
        USB_Close();
        freeCounted(block);
        return -9;
    }
    USB_Close();
    if (devReceive(block, kCalibrationBlockBytes) < 1) {
        logPrintf("E\tcqDownLoadKFactor() Error [%d]", 8192);
        reportError(8192 + 10);
        freeCounted(block);
        return -9;
    }
    loadKFactorBlock(block);
    // Raised only after loadKFactorBlock returns, so the flag does not announce gains still being
    // computed.
    loaded = true;
    lastRecalculation = 0;
    freeCounted(block);
    return 1;
}

int recalcKFactor(const uint8_t* lines, int first, int end, int blackRow) {
    if (!lines || first < 0 || first > end || end > 6 || (blackRow != 6 && blackRow != 7)) {
        logPrintf("E\trecalcKFactor() rows %d to %d, black row %d refused", first, end, blackRow);
        return -1;
    }
    const bool trace = traceOn(0x2);
    std::string text;
    for (int i = 0; i < kCameraPixels; ++i) {
        int sum = 0;
        for (int l = 0; l < kDarkLines; ++l)
            sum += lines[l * kCameraPixels + i];
        // Example: a downloaded black of 20 and a dark mean of 24 give drift -4, so white 200
        // becomes 204 and the span stays 180. The gain therefore changes only where the clamp
        // acts: white 253 would become 257, is held at 255, and the span shrinks from 233 to 231.
        const int black = sum / kDarkLines, downloaded = rawRows[blackRow][i], drift = downloaded - black;
        if (trace) {
            char head[64];
            std::snprintf(head, sizeof head, "Idx:%03d Delta:%02d NewB:%03d OldB:%03d", i, drift, downloaded,
                          black);
            text = head;
        }
        for (int row = first; row < end; ++row) {
            int white = std::clamp<int16_t>(int16_t(rawRows[row][i] - drift), 0, 255);
            char part[48];
            if (trace) {
                std::snprintf(part, sizeof part, " %01d:%02.03f", row,
                              KFactorTable[row][i] / double(kGainOne));
                text += part;
            }
            KFactorTable[row][i] = gainFor(white, black);
            if (trace) {
                std::snprintf(part, sizeof part, " %02.03f", KFactorTable[row][i] / double(kGainOne));
                text += part;
            }
        }
        // Only the working table takes the new level. rawRows keeps the downloaded one, so
        // repeated recalculations measure drift from the download and do not accumulate it.
        KFactorTable[blackRow][i] = black;
        if (trace) logWrite(text.c_str());
    }
    return 1;
}
