/*
 * Turns raw colour-plane packets into DIB blocks and reduces finished 24-bit blocks to 8-bit ones.
 * A constructor must come first: it stores the packet's shape in the block, and paintFrame checks
 * block and packet against that shape before a pixel is touched. The public painters only choose a
 * side and a grey phase or colour pattern, then hand over to addGrey, paint200 or paint100. Grey
 * planes accumulate in the same bytes, whereas a colour plane overwrites its own byte of each
 * pixel. The converters share the loop in convert and return a new block.
 */
#include "legacyBlocks.h"
#include "dibHeaders.h"
#include "traceLog.h"

#include <cstring>

uint32_t dibBlockWord(const DibBlock* b, size_t offset) {
    uint32_t v;
    std::memcpy(&v, b->header + offset, 4);
    return v;
}

void dibBlockSetWord(DibBlock* b, size_t offset, uint32_t value) {
    std::memcpy(b->header + offset, &value, 4);
}

// Offsets 24 and 28 are the horizontal and vertical resolution fields of a BITMAPINFOHEADER. Both
// get the same value, so dibBlockDensity needs to read back only the first.
void dibBlockSetDensity(DibBlock* b, int32_t ppm) {
    std::memcpy(b->header + 24, &ppm, 4);
    std::memcpy(b->header + 28, &ppm, 4);
}

int32_t dibBlockDensity(const DibBlock* b) {
    int32_t v;
    std::memcpy(&v, b->header + 24, 4);
    return v;
}

namespace {

// The height drops the skipped positions, but the raw length word keeps the full R because the
// painters step from line to line by R. With R = 1000 and skipped = 10 the block has 990 rows, and
// the last ten positions of each raw line stay unpainted.
DibBlock* newBlock(int32_t rawLength, int32_t rawLines, int32_t skipped, int32_t width, int bits,
                   int32_t ppm) {
    if (rawLength <= 0 || rawLines <= 0) return nullptr;
    DibBlock* b = dibBlockCreate(width, rawLength - skipped, bits);
    if (!b) return nullptr;
    const uint32_t stride = uint32_t(dibBlockStride(b));
    dibBlockSetWord(b, 20, stride * uint32_t(dibBlockHeight(b)));
    dibBlockSetDensity(b, ppm);
    if (bits == 8) dibBlockGreyRamp(b);
    dibBlockSetWord(b, kDibStrideWord, stride);
    dibBlockSetWord(b, kDibRawLengthWord, uint32_t(rawLength));
    dibBlockSetWord(b, kDibRawCountWord, uint32_t(rawLines));
    return b;
}

// What a painter may rely on: the raw lines of the packet, the block's rows and width as its
// constructor made them for S lines.
struct PaintFrame {
    uint8_t* pixels = nullptr;
    size_t stride = 0;
    int32_t width = 0, height = 0;
    uint32_t rawLength = 0, rawLines = 0;
};

bool paintFrame(DibBlock* b, size_t bytes, int bits, int32_t (*widthFor)(uint32_t), const char* painter,
                PaintFrame& f) {
    if (!b) return false;
    f.pixels = dibBlockPixels(b);
    f.stride = dibBlockStride(b);
    f.width = dibBlockWidth(b);
    f.height = dibBlockHeight(b);
    f.rawLength = dibBlockWord(b, kDibRawLengthWord);
    f.rawLines = dibBlockWord(b, kDibRawCountWord);
    // The product is taken in 64 bits so that a large R × S cannot wrap and pass the length test.
    // As the height is at most R, position y stays inside its raw line. For S = 1000 a 200 dpi
    // colour block must be 3000 wide, a grey or 100 dpi one 1500.
    const bool ok = dibBlockBits(b) == bits && f.rawLines >= 2 && f.width == widthFor(f.rawLines) &&
                    uint64_t(f.height) <= f.rawLength && uint64_t(f.rawLength) * f.rawLines <= bytes;
    if (!ok)
        logPrintf("EP\t%s block %d x %d for %u lines of %u, packet of %zu bytes refused", painter, int(f.width),
                  int(f.height), unsigned(f.rawLines), unsigned(f.rawLength), bytes);
    return ok;
}

// Unsigned arithmetic lets a negative S from a constructor wrap instead of overflowing; newBlock
// refuses such an S before it uses the width.
int32_t width200(uint32_t s) { return int32_t(3 * s); }
int32_t width100(uint32_t s) { return int32_t(3 * s / 2); }

// Raw line of step k in the side's order.
struct LineOrder {
    const uint8_t* raw;
    uint32_t length, lines;
    bool front;
    const uint8_t* line(uint32_t k) const { return raw + size_t(front ? lines - 1 - k : k) * length; }
};

// --- Grey painters. A group at x from values a, b adds hi(a), lo(a) + lo(b), hi(b) to x, x + 1, x + 2.
enum class GreyPhase { Zero, One, Two };

// Two raw lines cover three pixels. The phase sets where these groups begin: One at pixel 0, Two
// at pixel 1, Zero at pixel 2; the ends are filled separately. Values go on top of what the pixel
// holds, so painting a plane twice counts it twice. By the table's formula a raw 0 gives hi = 85,
// so three planes add at most 255.
void addGrey(DibBlock* b, const uint8_t* raw, size_t bytes, const uint16_t* table, bool front, GreyPhase phase,
             const char* name) {
    PaintFrame f;
    if (!table || !paintFrame(b, bytes, 8, width100, name, f)) return;
    const LineOrder order{raw, f.rawLength, f.rawLines, front};
    const uint32_t s = f.rawLines;
    const int32_t w = f.width;
    for (int32_t y = 0; y < f.height; ++y) {
        const uint16_t* t = table + (y < kGreyTableSecondHalfRow ? 0 : 256);
        auto hi = [&](uint32_t k) { return uint8_t(t[order.line(k)[y]] >> 8); };
        auto lo = [&](uint32_t k) { return uint8_t(t[order.line(k)[y]] & 0xFF); };
        uint8_t* px = f.pixels + size_t(y) * f.stride;
        int32_t x = 0;
        uint32_t k = 0;
        if (phase == GreyPhase::Two) {
            px[0] += hi(0);
            x = 1, k = 1;
        } else if (phase == GreyPhase::Zero) {
            px[0] += hi(0);
            px[1] += hi(0);
            x = 2, k = 1;
        }
        for (; x < w - 2; x += 3, k += 2) {
            px[x] += hi(k);
            px[x + 1] += uint8_t(lo(k) + lo(k + 1));
            px[x + 2] += hi(k + 1);
        }
        const bool odd = s % 2 != 0;
        if (phase == GreyPhase::One) {
            if (odd) px[x] += hi(k);
        } else if (phase == GreyPhase::Two) {
            if (!odd) {
                px[x] += hi(k);
                px[x + 1] += hi(k);
            }
        } else {
            px[x] += hi(k);
            if (odd) px[x + 1] += uint8_t(lo(k) + lo(k + 1));
        }
    }
}

// --- Colour painters. Each pixel of a group takes one source of the group, inverted.
enum Src : uint8_t {
    Cur,  // 200 dpi: this group's line; 100 dpi: value a
    Prev, // 200 dpi: the previous group's line; 100 dpi: value b of the previous group
    Next, // 200 dpi: the next group's line; 100 dpi: value a of the next group
    B,    // 100 dpi: value b
};
// A pattern may use Prev or Next only at the pixels its painter's edge test examines, and edge
// itself must hold neither. Otherwise the first group would reach before the first line, or the
// last group past the end.
struct ColourPainter {
    int byte;          // 0 blue, 1 green, 2 red
    Src pixel[3];      // pixels 3j, 3j + 1, 3j + 2
    Src edge[3];       // the first group (Prev) or the last group (Next) where the pattern needs it
    const char* name;
};

void paint200(DibBlock* b, const uint8_t* raw, size_t bytes, bool front, const ColourPainter& p) {
    PaintFrame f;
    if (!paintFrame(b, bytes, 24, width200, p.name, f)) return;
    const LineOrder order{raw, f.rawLength, f.rawLines, front};
    const uint32_t groups = uint32_t(f.width) / 3;
    for (int32_t y = 0; y < f.height; ++y) {
        // Starting at the plane's byte and stepping three bytes per pixel leaves the other two
        // colours alone, so the colour planes may be painted in any order.
        uint8_t* px = f.pixels + size_t(y) * f.stride + p.byte;
        for (uint32_t j = 0; j < groups; ++j) {
            // Group 0 has no predecessor, and j - 1 would wrap to a huge unsigned number; the last
            // group has no successor. In both cases the whole group switches to the edge pattern,
            // not just the pixel concerned.
            const bool edge = (j == 0 && (p.pixel[0] == Prev || p.pixel[1] == Prev)) ||
                              (j + 1 == groups && (p.pixel[1] == Next || p.pixel[2] == Next));
            const Src* use = edge ? p.edge : p.pixel;
            for (int i = 0; i < 3; ++i) {
                uint32_t k = use[i] == Prev ? j - 1 : use[i] == Next ? j + 1 : j;
                px[size_t(3 * j + i) * 3] = uint8_t(255 - order.line(k)[y]);
            }
        }
    }
}

void paint100(DibBlock* b, const uint8_t* raw, size_t bytes, bool front, const ColourPainter& p) {
    PaintFrame f;
    if (!paintFrame(b, bytes, 24, width100, p.name, f)) return;
    const uint32_t groups = uint32_t(f.width) / 3, r = f.rawLength;
    // Values a and b of group j: the front reads the pairs from the end of the used lines.
    auto lineA = [&](uint32_t j) { return front ? 2 * groups - 1 - 2 * j : 2 * j; };
    auto lineB = [&](uint32_t j) { return front ? 2 * groups - 2 - 2 * j : 2 * j + 1; };
    for (int32_t y = 0; y < f.height; ++y) {
        uint8_t* px = f.pixels + size_t(y) * f.stride + p.byte;
        for (uint32_t j = 0; j < groups; ++j) {
            const bool edge = (j == 0 && p.pixel[0] == Prev) || (j + 1 == groups && p.pixel[2] == Next);
            const Src* use = edge ? p.edge : p.pixel;
            for (int i = 0; i < 3; ++i) {
                uint32_t line = use[i] == Cur ? lineA(j) : use[i] == B ? lineB(j) : use[i] == Prev ? lineB(j - 1)
                                                                                                     : lineA(j + 1);
                px[size_t(3 * j + i) * 3] = uint8_t(255 - raw[size_t(line) * r + size_t(y)]);
            }
        }
    }
}

constexpr ColourPainter k200Plane2Front{0, {Cur, Cur, Cur}, {Cur, Cur, Cur}, "buildRgb200Plane2Front"};
constexpr ColourPainter k200Plane1Front{1, {Prev, Cur, Cur}, {Cur, Cur, Cur}, "buildRgb200Plane1Front"};
constexpr ColourPainter k200Plane0Front{2, {Prev, Prev, Cur}, {Cur, Cur, Cur}, "buildRgb200Plane0Front"};
// The back patterns mirror the front ones, with the pixel order reversed and Prev exchanged for
// Next, because the back reads its lines the other way round. To keep the sides matched, change
// both together.
constexpr ColourPainter k200Plane0Back{2, {Cur, Next, Next}, {Cur, Cur, Cur}, "buildRgb200Plane0Back"};
constexpr ColourPainter k200Plane1Back{1, {Cur, Cur, Next}, {Cur, Cur, Cur}, "buildRgb200Plane1Back"};
constexpr ColourPainter k200Plane2Back{0, {Cur, Cur, Cur}, {Cur, Cur, Cur}, "buildRgb200Plane2Back"};

constexpr ColourPainter k100Plane2Front{0, {Cur, B, B}, {Cur, B, B}, "buildRgb100Plane2Front"};
constexpr ColourPainter k100Plane1Front{1, {Cur, Cur, B}, {Cur, Cur, B}, "buildRgb100Plane1Front"};
constexpr ColourPainter k100Plane0Front{2, {Prev, Cur, B}, {B, B, B}, "buildRgb100Plane0Front"};
// Here mirroring also swaps a and b, since reversing the lines reverses each pair: front {Prev,
// Cur, B} becomes {Cur, B, Next}, and its edge {B, B, B} becomes {Cur, Cur, Cur}.
constexpr ColourPainter k100Plane0Back{2, {Cur, B, Next}, {Cur, Cur, Cur}, "buildRgb100Plane0Back"};
constexpr ColourPainter k100Plane1Back{1, {Cur, B, B}, {Cur, B, B}, "buildRgb100Plane1Back"};
constexpr ColourPainter k100Plane2Back{0, {Cur, Cur, B}, {Cur, Cur, B}, "buildRgb100Plane2Back"};

// --- Converters.
enum class Rows { Every, Half, Double };
constexpr int kMean = -1;

DibBlock* convert(const DibBlock* src, int channel, Rows rows) {
    if (!src || dibBlockBits(src) != 24) return nullptr;
    const int32_t w = dibBlockWidth(src), h = dibBlockHeight(src);
    const int32_t nh = rows == Rows::Half ? h / 2 : rows == Rows::Double ? 2 * h : h;
    DibBlock* dst = dibBlockCreate(w, nh, 8);
    if (!dst) return nullptr;
    // The copied header carries the density over, but also the source's height, depth and image
    // size, so those three have to be overwritten after the copy.
    std::memcpy(dst->header, src->header, kDibInfoHeaderSize);
    std::memcpy(dst->header + 8, &nh, 4);
    dst->header[14] = 8;
    dst->header[15] = 0;
    const size_t stride = dibBlockStride(dst), sstride = dibBlockStride(src);
    dibBlockSetWord(dst, 20, uint32_t(stride * size_t(nh)));
    dibBlockGreyRamp(dst);
    dibBlockSetWord(dst, kDibStrideWord, uint32_t(stride));
    const uint8_t* in = dibBlockPixels(src);
    uint8_t* out = dibBlockPixels(dst);
    for (int32_t y = 0; y < nh; ++y) {
        // Half rounds the row count down: 5 source rows give 2, taken from rows 0 and 2. Double
        // reads source row 0 for rows 0 and 1, then row 1 for rows 2 and 3.
        const int32_t sy = rows == Rows::Half ? 2 * y : rows == Rows::Double ? y / 2 : y;
        const uint8_t* s = in + size_t(sy) * sstride;
        uint8_t* d = out + size_t(y) * stride;
        // The mean truncates, so 10, 20 and 31 give 20; the sum is formed as int and cannot wrap.
        if (channel == kMean)
            for (int32_t x = 0; x < w; ++x) d[x] = uint8_t((s[3 * x] + s[3 * x + 1] + s[3 * x + 2]) / 3);
        else
            for (int32_t x = 0; x < w; ++x) d[x] = s[3 * x + channel];
    }
    return dst;
}

} // namespace

DibBlock* newBlockGrey200(int32_t r, int32_t s, int32_t skipped) {
    return newBlock(r, s, skipped, width100(uint32_t(s)), 8, kPixelsPerMetre200);
}
DibBlock* newBlockRgb200(int32_t r, int32_t s, int32_t skipped) {
    return newBlock(r, s, skipped, width200(uint32_t(s)), 24, kPixelsPerMetre200);
}
DibBlock* newBlockRgb100(int32_t r, int32_t s, int32_t skipped) {
    return newBlock(r, s, skipped, width100(uint32_t(s)), 24, kPixelsPerMetre100);
}

void addGreyPlane1Front(DibBlock* b, const uint8_t* raw, size_t n, const uint16_t* t) {
    addGrey(b, raw, n, t, true, GreyPhase::One, "addGreyPlane1Front");
}
void addGreyPlane1Back(DibBlock* b, const uint8_t* raw, size_t n, const uint16_t* t) {
    addGrey(b, raw, n, t, false, GreyPhase::One, "addGreyPlane1Back");
}
void addGreyPlane2Front(DibBlock* b, const uint8_t* raw, size_t n, const uint16_t* t) {
    addGrey(b, raw, n, t, true, GreyPhase::Two, "addGreyPlane2Front");
}
// Planes 0 and 2 trade phases between the sides because the lines are read in opposite directions.
// For an even S, phase Two is the mirror image of phase Zero.
void addGreyPlane0Back(DibBlock* b, const uint8_t* raw, size_t n, const uint16_t* t) {
    addGrey(b, raw, n, t, false, GreyPhase::Two, "addGreyPlane0Back");
}
void addGreyPlane0Front(DibBlock* b, const uint8_t* raw, size_t n, const uint16_t* t) {
    addGrey(b, raw, n, t, true, GreyPhase::Zero, "addGreyPlane0Front");
}
void addGreyPlane2Back(DibBlock* b, const uint8_t* raw, size_t n, const uint16_t* t) {
    addGrey(b, raw, n, t, false, GreyPhase::Zero, "addGreyPlane2Back");
}

void buildRgb200Plane0Front(DibBlock* b, const uint8_t* raw, size_t n) { paint200(b, raw, n, true, k200Plane0Front); }
void buildRgb200Plane1Front(DibBlock* b, const uint8_t* raw, size_t n) { paint200(b, raw, n, true, k200Plane1Front); }
void buildRgb200Plane2Front(DibBlock* b, const uint8_t* raw, size_t n) { paint200(b, raw, n, true, k200Plane2Front); }
void buildRgb200Plane0Back(DibBlock* b, const uint8_t* raw, size_t n) { paint200(b, raw, n, false, k200Plane0Back); }
void buildRgb200Plane1Back(DibBlock* b, const uint8_t* raw, size_t n) { paint200(b, raw, n, false, k200Plane1Back); }
void buildRgb200Plane2Back(DibBlock* b, const uint8_t* raw, size_t n) { paint200(b, raw, n, false, k200Plane2Back); }
void buildRgb100Plane0Front(DibBlock* b, const uint8_t* raw, size_t n) { paint100(b, raw, n, true, k100Plane0Front); }
void buildRgb100Plane1Front(DibBlock* b, const uint8_t* raw, size_t n) { paint100(b, raw, n, true, k100Plane1Front); }
void buildRgb100Plane2Front(DibBlock* b, const uint8_t* raw, size_t n) { paint100(b, raw, n, true, k100Plane2Front); }
void buildRgb100Plane0Back(DibBlock* b, const uint8_t* raw, size_t n) { paint100(b, raw, n, false, k100Plane0Back); }
void buildRgb100Plane1Back(DibBlock* b, const uint8_t* raw, size_t n) { paint100(b, raw, n, false, k100Plane1Back); }
void buildRgb100Plane2Back(DibBlock* b, const uint8_t* raw, size_t n) { paint100(b, raw, n, false, k100Plane2Back); }

DibBlock* blockRgbToGrey(const DibBlock* s) { return convert(s, kMean, Rows::Every); }
DibBlock* blockRgbToGreyHalf(const DibBlock* s) { return convert(s, kMean, Rows::Half); }
DibBlock* extractRed(const DibBlock* s) { return convert(s, 2, Rows::Every); }
DibBlock* extractGreen(const DibBlock* s) { return convert(s, 1, Rows::Every); }
DibBlock* extractBlue(const DibBlock* s) { return convert(s, 0, Rows::Every); }
DibBlock* extractRedHalf(const DibBlock* s) { return convert(s, 2, Rows::Half); }
DibBlock* extractGreenHalf(const DibBlock* s) { return convert(s, 1, Rows::Half); }
DibBlock* extractBlueHalf(const DibBlock* s) { return convert(s, 0, Rows::Half); }
DibBlock* extractRedDouble(const DibBlock* s) { return convert(s, 2, Rows::Double); }
DibBlock* extractGreenDouble(const DibBlock* s) { return convert(s, 1, Rows::Double); }
DibBlock* extractBlueDouble(const DibBlock* s) { return convert(s, 0, Rows::Double); }
