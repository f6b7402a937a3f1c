/*
 * Works out which scan lines of a cut side to keep. cutSideLines searches for the margins,
 * cutKeptLines makes them consistent with the line count, and alignKeptLines moves lines between
 * the margins and the kept part to reach a multiple of the step.
 */
#include "keptLines.h"
#include "edgeSearch.h"

#include <algorithm>

int alignKeptLines(int kept, int& start, int& end, uint16_t flags) {
    const int step = (flags & 0x400) ? 16 : (flags & 0x200) ? 8 : 4;
    const int rest = kept % step;
    if (rest == 0) return kept;
    int lines;
    if (flags & 0x4000) {
        // With 103 lines and step 8, 96 remain; split, the start margin gains 3 lines and the end
        // margin 4.
        lines = kept - rest;
        if (flags & 0x1000)
            end += rest;
        else if (flags & 0x800)
            start += rest;
        else
            start += rest / 2, end += rest - rest / 2;
        return lines;
    }
    if ((flags & 0x2000) || rest > step / 2)
        lines = kept - rest + step;
    else
        lines = kept - rest;
    // Rounding up takes lines from the margins, so it falls back one step when together they are
    // too short.
    if (lines - kept > start + end) lines -= step;
    if (flags & 0x1000) {
        if (lines - kept > end) lines -= step;
        end -= lines - kept;
    } else if (flags & 0x800) {
        if (lines - kept > start) lines -= step;
        start -= lines - kept;
    } else {
        int d = lines - kept, a = d / 2, b = d - a;
        if (b > end)
            b = end, a = d - end;
        else if (a > start)
            a = start, b = d - start;
        start -= a;
        end -= b;
    }
    return lines;
}

int cutKeptLines(int total, int& start, int& end, uint16_t flags) {
    if (total < 1) {
        start = end = 0;
        return 0;
    }
    start = std::max(start, 0);
    end = std::max(end, 0);
    if (int64_t(start) + end >= total) start = end = 0;
    const int kept = total - start - end;
    int s = start, e = end;
    int lines = alignKeptLines(kept, s, e, flags);
    // Three lines without margins and step 4 align to 0, so that result is dropped and 3 are kept.
    if (lines < 1 || s < 0 || e < 0 || int64_t(s) + lines + e != total) return kept;
    start = s;
    end = e;
    return lines;
}

int cutSideLines(const uint8_t* data, int cb, int searched, int lines, int planeIndex, int resolution,
                 uint16_t flags, int& start) {
    const int threshold = cutHeldAlong(planeIndex);
    const int64_t bytes = int64_t(searched) * cb;
    start = findDocStart(data, cb, bytes, threshold, resolution);
    if (start < 1) start = 0;
    // The length passed leaves out start + 32 of the searched lines.
    int end = findDocEnd(data + bytes - 1, cb, bytes - int64_t(cb) * (start + 32), threshold, resolution);
    if (end < 0) end = 0;
    return cutKeptLines(lines, start, end, flags);
}
