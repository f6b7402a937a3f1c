/*
 * Places scan lines, arriving in buckets, as columns of a rotated picture. placementRoutineFor
 * chooses the routine; on each call placementSpan first drops leading bytes and cuts the data at
 * the document's end, then the columns are written and bytesPlaced advances. The next column is
 * derived from that counter, so buckets must come in order and hold whole lines. The 2:1 routines
 * also remember an unpaired line between calls.
 */
#include "columnPlacement.h"
#include "sideGeometry.h"
#include "traceLog.h"
#include "transposeKernel.h"

#include <algorithm>

namespace {

enum class Value { Inverted, Copied };

// Skipping and the end of the picture, shared by every routine. False with the routine's result when the
// call places nothing; else data and n are the part of the bucket to place.
bool placementSpan(SideRecord* r, const uint8_t*& data, uint32_t& n, int& result) {
    r->complete = 0;
    result = 1;
    // bytesPlaced includes skipped bytes. With 1000 to skip and 600 counted, a bucket of 300 is
    // swallowed whole with result 0; the next 300 lose their first 100 and leave 200 to place.
    if (r->bytesToSkip > r->bytesPlaced) {
        uint32_t left = r->bytesToSkip - r->bytesPlaced;
        if (n < left) {
            r->bytesPlaced += n;
            result = 0;
            return false;
        }
        data += left;
        n -= left;
        r->bytesPlaced = r->bytesToSkip;
    }
    if (r->bytesPlaced >= r->bytesToPlace) return false;
    // complete is set only by the call that reaches the end; a further call clears it and places
    // nothing.
    if (n >= r->bytesToPlace - r->bytesPlaced) {
        n = r->bytesToPlace - r->bytesPlaced;
        r->complete = 1;
    }
    return true;
}

// A slot whose picture would leave its buffer is counted but not placed.
bool refused(SideRecord* r) {
    if (r->placementFits) return false;
    // The flag limits the message to one line while it stays set.
    if (!r->placementRefused) {
        r->placementRefused = 1;
        logPrintf("EP\tplacement [%04d, %d] picture of %d x %d does not fit its buffer; nothing placed",
                  int(r->mainDescriptor.DocNumber), int(r->sideId), int(r->placedWidth),
                  int(r->columnHeight));
    }
    return true;
}

// Columns run to the left at rotation 270, to the right at 90; rows upward from a start in the bottom
// row F, downward from a start in the top row K - 1 + F.
int columnStep(const SideRecord& r) {
    return r.rotation == 270 ? -1 : 1;
}
bool startsAtBottom(const SideRecord& r) {
    // True for 270 with flip and for 90 without. Rows lie bottom-up in memory, so starting at the
    // bottom means a positive row step.
    return (r.rotation == 270) == (r.flip != 0);
}
ptrdiff_t rowStep(const SideRecord& r) {
    return startsAtBottom(r) ? ptrdiff_t(r.placedWidth) : -ptrdiff_t(r.placedWidth);
}

// Scan lines of the document already placed (the skipped ones not counted).
uint32_t linesPlaced(const SideRecord& r) {
    // The unsigned subtraction needs placementSpan to have run first, which brings bytesPlaced up
    // to at least bytesToSkip.
    return (r.bytesPlaced - r.bytesToSkip) / uint32_t(r.columnBytes);
}

template <Value V> int placeLines(SideRecord* r, const uint8_t* data, uint32_t n) {
    int result;
    if (!placementSpan(r, data, n, result)) return result;
    if (!refused(r)) {
        const uint32_t cb = uint32_t(r->columnBytes);
        const uint32_t done = linesPlaced(*r);
        const uint32_t width = uint32_t(r->placedWidth);
        // Lines beyond the picture's width are counted but not written: with 98 of 100 columns
        // done, a bucket of 5 lines places 2. The comparison also keeps the unsigned difference
        // from wrapping.
        const uint32_t lines = std::min(n / cb, done < width ? width - done : 0);
        const int step = columnStep(*r);
        uint8_t* column = r->placementStart + ptrdiff_t(done) * step;
        transposeLines(data + r->pixelOffset, cb, int(lines), r->columnHeight, column, rowStep(*r), step,
                       V == Value::Inverted);
        uint32_t next = done + lines;
        r->placementWrite =
            next < uint32_t(r->placedWidth) ? r->placementStart + ptrdiff_t(next) * step : column;
    }
    r->bytesPlaced += n;
    return 1;
}

// One column of a 2:1 variant from two scan lines.
void placePair(const SideRecord& r, const uint8_t* a, const uint8_t* b, uint8_t* column) {
    // pixelOffset and columnHeight count reduced pixels, so source positions are doubled: offset 5
    // starts at byte 10 of each line.
    a += 2 * r.pixelOffset;
    b += 2 * r.pixelOffset;
    const ptrdiff_t step = rowStep(r);
    for (int i = 0; i < r.columnHeight; ++i) {
        // Two neighbours from each line make one inverted pixel: 10, 11, 12 and 13 sum to 46,
        // average 11 after truncation, and store 244.
        int sum = a[2 * i] + a[2 * i + 1] + b[2 * i] + b[2 * i + 1];
        column[i * step] = uint8_t(255 - sum / 4);
    }
}

int placeHalf(SideRecord* r, const uint8_t* data, uint32_t n) {
    int result;
    if (!placementSpan(r, data, n, result)) return result;
    if (!refused(r)) {
        const uint32_t cb = uint32_t(r->columnBytes);
        uint32_t done = linesPlaced(*r);
        const uint32_t all = 2 * uint32_t(r->placedWidth);
        uint32_t lines = std::min(n / cb, done < all ? all - done : 0);
        const int step = columnStep(*r);
        auto column = [&](uint32_t line) { return r->placementStart + ptrdiff_t(line / 2) * step; };
        const uint8_t* p = data;
        // A pair split between two buckets: its first line is still in the previous bucket's data.
        if ((done & 1) && lines > 0) {
            if (r->placementPending) placePair(*r, r->placementPending, p, column(done));
            r->placementPending = nullptr;
            p += cb;
            --lines;
            ++done;
        }
        for (; lines >= 2; lines -= 2, p += 2 * cb, done += 2)
            placePair(*r, p, p + cb, column(done));
        if (lines == 1) {
            r->placementPending = p;
            ++done;
        }
        r->placementWrite = done / 2 < uint32_t(r->placedWidth) ? column(done) : r->placementStart;
    }
    r->bytesPlaced += n;
    return 1;
}

} // namespace

// The inverted full-size routines share one body and take their direction from the record, so its
// rotation and flip must match those used to choose the routine.
int placeRot270Flip(SideRecord* r, const uint8_t* data, uint32_t n) {
    return placeLines<Value::Inverted>(r, data, n);
}
int placeRot90(SideRecord* r, const uint8_t* data, uint32_t n) {
    return placeLines<Value::Inverted>(r, data, n);
}
int placeRot90Flip(SideRecord* r, const uint8_t* data, uint32_t n) {
    return placeLines<Value::Inverted>(r, data, n);
}
int placeRot270Plain(SideRecord* r, const uint8_t* data, uint32_t n) {
    return placeLines<Value::Copied>(r, data, n);
}
int placeRot90Plain(SideRecord* r, const uint8_t* data, uint32_t n) {
    return placeLines<Value::Copied>(r, data, n);
}
int placeRot270FlipHalf(SideRecord* r, const uint8_t* data, uint32_t n) {
    return placeHalf(r, data, n);
}
int placeRot90Half(SideRecord* r, const uint8_t* data, uint32_t n) {
    return placeHalf(r, data, n);
}

int placeNothing(SideRecord* r, const uint8_t* data, uint32_t n) {
    int result;
    if (!placementSpan(r, data, n, result)) return result;
    // placementRefused serves here as the warn-once mark; the bytes are still counted so that the
    // end of the document is detected.
    if (!r->placementRefused) {
        r->placementRefused = 1;
        logPrintf("WP\tplaceNothing [%04d, %d] rotation 270 without flip: the side is not placed",
                  int(r->mainDescriptor.DocNumber), int(r->sideId));
    }
    r->bytesPlaced += n;
    return 1;
}

int linesPerColumn(const SideRecord& r) {
    // The 2:1 variants are recognised by function address, so a new one must be added here too.
    return r.placement == placeRot270FlipHalf || r.placement == placeRot90Half ? 2 : 1;
}

PlacementRoutine placementRoutineFor(int rotation, int mode, int flip, int reduction) {
    // Mode 0 takes precedence over reduction, so plain copies are always full size. At 90 the half
    // routine serves both flips, since placeHalf reads the flip from the record.
    const bool inverted = mode != 0, flipped = flip != 0, half = reduction == 2;
    if (rotation == 270) {
        if (!inverted) return placeRot270Plain;
        if (!flipped) return placeNothing;
        return half ? placeRot270FlipHalf : placeRot270Flip;
    }
    if (rotation == 90) {
        if (!inverted) return placeRot90Plain;
        if (half) return placeRot90Half;
        return flipped ? placeRot90Flip : placeRot90;
    }
    // Other rotations have no routine, so the caller must check for null.
    return nullptr;
}
