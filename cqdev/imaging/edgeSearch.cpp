#include "edgeSearch.h"
#include "settingsFile.h"
#include "traceLog.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

struct Walk {
    int start;               // first position probed
    int step;                // first step (1 when there are fewer than 4 positions)
    bool documentAtStartIs0; // a document at the first position answers 0
    bool zeroUnprobed;       // reaching position 0 answers 0 without a probe
    int backgroundAdd;       // answer p + backgroundAdd on a turn to a background position
    int documentAdd;         // answer p + documentAdd on a turn to a document position
};

// Background at p: isBackground(p). trace (may be null) gets "%d%c" for every probe after the first.
template <class Probe>
int stepHalvingSearch(int64_t n, const Walk& w, Probe isBackground, std::string* trace) {
    if (n <= w.start || n < 3) return 0;
    const int last = int(std::min<int64_t>(n - 1, INT32_MAX));
    int s = n < 4 ? 1 : w.step;
    int p = w.start;
    bool background = isBackground(p);
    if (w.documentAtStartIs0 && !background) return 0;
    bool forward = background;
    p = background ? std::min(p + s, last) : std::max(p - s, 0);
    for (;;) {
        if (p == 0 && w.zeroUnprobed) return 0;
        background = isBackground(p);
        if (trace) {
            char text[24];
            std::snprintf(text, sizeof text, "%d%c", p, background ? 'B' : 'W');
            *trace += text;
        }
        if (background) {
            if (p == last) return -1;
            if (!forward && s < 2) return p + w.backgroundAdd;
            if (!forward) s = std::max(1, s / 2);
            p = std::min(p + s, last);
            forward = true;
        } else {
            if (p == 0) return 0;
            if (forward && s < 2) return p + w.documentAdd;
            if (forward) s = std::max(1, s / 2);
            p = std::max(p - s, 0);
            forward = false;
        }
    }
}

// Mean of count bytes at p, p + stride, ... (stride may be negative).
inline int sampleMean(const uint8_t* p, int count, ptrdiff_t stride) {
    int64_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum += p[i * stride];
    return int(sum / count);
}

int trackProbeWidth(int columnBytes, int resolution) {
    return std::min(columnBytes, resolution == 100 ? 206 : 412);
}

// Searches along the track write one trace line with bit 0x200: prefix, the probes, "<result>".
template <class Search> int traced(const char* prefix, Search search) {
    if (!traceOn(0x200)) return search(nullptr);
    std::string text = prefix;
    int result = search(&text);
    char tail[24];
    std::snprintf(tail, sizeof tail, "<%d>", result);
    text += tail;
    logWrite(text.c_str());
    return result;
}

} // namespace

int cutHeldAlong(int planeIndex) {
    const EngineSettings& es = engineSettings();
    return planeIndex ? es.cutThresholdHB : es.cutThresholdHF;
}

int cutHeldAcross(int planeIndex) {
    const EngineSettings& es = engineSettings();
    return planeIndex ? es.cutThresholdVB : es.cutThresholdVF;
}

int findDocStart(const uint8_t* data, int columnBytes, int64_t bytes, int threshold, int resolution) {
    if (!data || columnBytes <= 0 || bytes <= 0) return 0;
    const int width = trackProbeWidth(columnBytes, resolution);
    auto background = [&](int p) {
        return sampleMean(data + int64_t(p) * columnBytes, width, 1) >= threshold;
    };
    return traced("Sta ", [&](std::string* trace) {
        return stepHalvingSearch(bytes / columnBytes, {2, 4, true, false, 0, -1}, background, trace);
    });
}

int findDocEnd(const uint8_t* last, int columnBytes, int64_t bytes, int threshold, int resolution) {
    if (!last || columnBytes <= 0 || bytes <= 0) return 0;
    const int width = trackProbeWidth(columnBytes, resolution);
    if (width < 2) return 0;
    // Position p = 1 is the last line; position 0 would lie past the data.
    auto background = [&](int p) {
        const uint8_t* line = last + 1 - int64_t(p) * columnBytes;
        return sampleMean(line + 1, width / 2, 2) >= threshold;
    };
    return traced("End ", [&](std::string* trace) {
        return stepHalvingSearch(bytes / columnBytes, {2, 9, true, true, 0, -1}, background, trace);
    });
}

int findDoc2(const uint8_t* last, int rowLength, int64_t bytes, int level) {
    if (!last || rowLength <= 0 || bytes <= 0) return 0;
    const int samples = std::max(1, rowLength / 8);
    auto background = [&](int p) { return sampleMean(last - int64_t(p) * rowLength, samples, -8) <= level; };
    return stepHalvingSearch(bytes / rowLength, {12, 11, false, false, 1, 0}, background, nullptr);
}

int findDoc2Raw(const uint8_t* last, int lines, int64_t bytes, int level) {
    if (!last || lines <= 0 || bytes <= 0) return 0;
    const int64_t lineBytes = bytes / lines;
    if (lineBytes <= 0) return 0;
    const int samples = std::max(1, lines / 8);
    auto background = [&](int p) { return sampleMean(last - p, samples, -8 * lineBytes) >= level; };
    return stepHalvingSearch(lineBytes, {12, 11, false, false, 0, -1}, background, nullptr);
}

int findMarginStart(const uint8_t* data, int lineLength, int64_t bytes, int level) {
    if (!data || lineLength <= 0 || bytes <= 0) return 0;
    const int samples = std::max(1, lineLength / 8);
    auto background = [&](int p) { return sampleMean(data + int64_t(p) * lineLength, samples, 8) <= level; };
    return stepHalvingSearch(bytes / lineLength, {20, 21, false, true, 1, 0}, background, nullptr);
}
