/*
 * Writes what the scanner's magnetic reader delivered to trace files. The raw dump fetches
 * samples, peaks and valleys from the device, rewrites the peaks as differences and joins tagged,
 * length-prefixed sections in one memory block, written in a single call. The text file gets one
 * line per document with the scanner's and the PC's reading side by side. Each has its own trace
 * bit and does nothing without it.
 */
#include "micrTraceFiles.h"
#include "debugDumps.h"
#include "listWindow.h"
#include "traceLog.h"

#include "cqdevcmd.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kDumpSamples = 17408;
constexpr int kPeakWords = 512;
std::atomic<bool> codelineFileWritten{false};

// Shifts fix the order at low byte first whatever the host; the device's own words, read by be16,
// come high byte first.
void putLe32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s.push_back(char(v >> (8 * i)));
}
void putLe16(std::string& s, uint16_t v) {
    s.push_back(char(v));
    s.push_back(char(v >> 8));
}
uint16_t be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}

} // namespace

void micrRawDump(uint32_t document, const char* deviceLine) {
    if (!traceOn(0x200)) return;
    static uint8_t samples[kDumpSamples];
    static uint8_t peaks[2 * kPeakWords], valleys[2 * kPeakWords];
    uint8_t first[4] = {};
    // The buffers outlive the call, so they are cleared lest a short read leave the previous
    // document's data. A zero valley also ends the peak list below.
    memset(samples, 0, sizeof samples);
    memset(peaks, 0, sizeof peaks);
    memset(valleys, 0, sizeof valleys);
    cqReadData(0, kDumpSamples, 46, samples);
    cqReadData(0, sizeof peaks, 43, peaks);
    cqReadData(0, sizeof valleys, 44, valleys);
    cqReadData(0, sizeof first, 45, first);

    std::string pairs;
    int n = 0;
    // Each entry is the rise from the last valley to the peak, then the fall to the next valley,
    // modulo 65536. From 100, a peak of 160 and a valley of 130 give 60 and 65506 (-30).
    uint16_t previousValley = be16(first);
    for (; n < kPeakWords; ++n) {
        uint16_t valley = be16(valleys + 2 * n);
        if (valley == 0) break;
        uint16_t peak = be16(peaks + 2 * n);
        putLe16(pairs, uint16_t(peak - previousValley));
        putLe16(pairs, uint16_t(valley - peak));
        previousValley = valley;
    }
    const char* line = deviceLine ? deviceLine : "";
    std::string file("MAGDACQ:");
    putLe32(file, kDumpSamples);
    file.append(reinterpret_cast<const char*>(samples), kDumpSamples);
    file += "PKS:";
    // Two 16-bit words per peak make 4 bytes, so this is the size of pairs.
    putLe32(file, uint32_t(4 * n));
    file += pairs;
    file += "COD:";
    putLe32(file, uint32_t(strlen(line)));
    file += line;
    writeDump(dumpName("Mic%04d.raw", int(document)), file.data(), file.size());
    char text[40];
    snprintf(text, sizeof text, "MICR-Data Peeks %d ", n);
    screenOutLine(text);
}

int codelineFileAppend(uint32_t document, const char* deviceLine, const char* pcLine) {
    if (!traceOn(0x80)) return 1;
    std::string text = std::to_string(document) + ".1: " + (deviceLine ? deviceLine : "") + " " +
                       std::to_string(document) + ".2: " + (pcLine ? pcLine : "") + "\n";
    std::string path = getCodelinePath();
    // The exchange is atomic, so only one caller gets false and starts the file afresh.
    bool append = codelineFileWritten.exchange(true);
    // A file that cannot be opened is skipped.
    writePrivateFile(path, text.data(), text.size(), append);
    return 1;
}

void codelineFileResetForTest() {
    codelineFileWritten = false;
}
