#include "g4Decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "allocator.h"
#include "g4Codes.h"
#include "g4DecodeTables.h"
#include "g4Encoder.h"
#include "traceLog.h"

struct G4DecoderState {
    int width = 0;
    int height = 0;
    size_t stride = 0;
    uint8_t* destination = nullptr;
    int rowsDone = 0; // rows filled by earlier calls
    // Changing elements of the reference row and of the row being decoded, each followed by sentinels
    // holding the width: entry i is where the pixels change to black (i even) or to white (i odd).
    int* lists = nullptr;
    int* ref = nullptr;
    int* cur = nullptr;
    int changes = 0; // entries in cur
    // input
    const uint8_t* in = nullptr;
    size_t left = 0;
    bool reverse = false;
    uint8_t byte = 0;
    int bitPos = 0;                  // where the next code starts in `byte`; 0: on a fresh byte
    const uint16_t* modes = nullptr; // the state machines
    const uint16_t* runs = nullptr;
    const uint16_t* uncompressed = nullptr;
};

namespace {

constexpr int kWhite = 1; // pixel values of the output
constexpr int kBlack = 0;
constexpr int kEnd = -4;
constexpr int kRunCap = 1 << 20; // beyond any width; keeps endless make-up codes from overflowing

constexpr uint8_t reversed(uint8_t b) {
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

struct ReverseTable {
    uint8_t v[256];
    constexpr ReverseTable() : v{} {
        for (int i = 0; i < 256; ++i)
            v[i] = reversed(uint8_t(i));
    }
};
constexpr ReverseTable kReverse;

bool fetch(G4DecoderState& s) {
    if (s.left == 0) return false;
    const uint8_t b = *s.in++;
    --s.left;
    s.byte = s.reverse ? kReverse.v[b] : b;
    return true;
}

// One symbol of a machine from start state first + the bit position; kEnd when the data runs out.
inline __attribute__((always_inline)) int decodeSymbol(G4DecoderState& s, const uint16_t* table, int first) {
    if (s.bitPos == 0 && !fetch(s)) return kEnd;
    int state = first + s.bitPos;
    for (;;) {
        const uint16_t e = table[state * 256 + s.byte];
        if (e & 0xFF) {
            s.bitPos = e >> 8;
            return e & 0xFF;
        }
        if (!fetch(s)) return kEnd;
        state = e >> 8;
    }
}

int decodeRun(G4DecoderState& s, bool black) {
    const int base = black ? kRunBlackBase : kRunWhiteBase;
    int run = 0;
    for (;;) {
        const int sym = decodeSymbol(s, s.runs, black ? kRunBlackStart : 0);
        if (sym == kEnd) return kG4RunEnd;
        if (sym == kRunWhiteEol || sym == kRunBlackEol) return kG4RunEol;
        if (sym == kRunWhiteInvalid || sym == kRunBlackInvalid) return kG4RunInvalid;
        const int k = sym - base;
        if (k < 0 || k >= kG4RunCodes) return kG4RunInvalid; // a code of the other colour: cannot happen
        run += g4RunLength(k);
        if (k < 64) return run;
        if (run > kRunCap) run = kRunCap;
    }
}

constexpr int kSentinels = 3;

// Pixels [from, to) of the row take the colour; a change of colour is entered in the current list.
inline void paint(G4DecoderState& s, uint8_t* row, int from, int to, int colour) {
    if (to <= from) return;
    if ((s.changes & 1) == colour) s.cur[s.changes++] = from; // even count: the pixel before is white
    if (colour == kWhite) setBitSpan(row, from, to - from);
}

} // namespace

void setBitSpan(uint8_t* row, int position, int count) {
    if (count <= 0) return;
    uint8_t* p = row + (position >> 3);
    const int first = position & 7;
    if (first + count <= 8) {
        *p |= uint8_t((0xFF >> first) & (0xFF << (8 - first - count)));
        return;
    }
    *p++ |= uint8_t(0xFF >> first);
    count -= 8 - first;
    if (count >= 64) {
        std::memset(p, 0xFF, size_t(count >> 3));
        p += count >> 3;
        count &= 7;
    }
    for (; count >= 8; count -= 8)
        *p++ = 0xFF;
    if (count) *p |= uint8_t(0xFF << (8 - count));
}

G4DecoderState* g4DecoderCreate(int width, int height, size_t destinationSize, uint8_t* destination) {
    if (width <= 0 || width > kG4MaxWidth || height < 0 || !destination) {
        logPrintf("E\tG4 decoder refused: width %d, height %d", width, height);
        return nullptr;
    }
    const size_t stride = g4DecoderStride(width);
    if (destinationSize / stride < size_t(height)) {
        logPrintf("E\tG4 decoder refused: %zu bytes for %d rows of %zu", destinationSize, height, stride);
        return nullptr;
    }
    auto* s = new (std::nothrow) G4DecoderState;
    if (!s) return nullptr;
    // Each list: at most one change per pixel, then the sentinels.
    const size_t entries = size_t(width) + 1 + kSentinels;
    s->lists = static_cast<int*>(Lmalloc(2 * entries * sizeof(int)));
    if (!s->lists) {
        delete s;
        logPrintf("E\tG4 decoder: no memory for the change lists (width %d)", width);
        return nullptr;
    }
    s->modes = g4ModeMachine().table;
    s->runs = g4RunMachine().table;
    s->uncompressed = g4UncompressedMachine().table;
    s->ref = s->lists;
    s->cur = s->lists + entries;
    s->width = width;
    s->height = height;
    s->stride = stride;
    s->destination = destination;
    std::memset(destination, 0, stride * size_t(height));
    return s;
}

void g4DecoderFree(G4DecoderState* s) {
    if (!s) return;
    Lfree(s->lists);
    delete s;
}

int g4ReadBit(G4DecoderState* s) {
    if (s->bitPos == 0 && !fetch(*s)) return -1;
    const int bit = (s->byte >> (7 - s->bitPos)) & 1;
    s->bitPos = (s->bitPos + 1) & 7;
    return bit;
}

int g4DecodeWhiteRun(G4DecoderState* s) {
    return decodeRun(*s, false);
}

int g4DecodeBlackRun(G4DecoderState* s) {
    return decodeRun(*s, true);
}

int g4DecodeExtension(G4DecoderState* s) {
    const int sym = decodeSymbol(*s, s->uncompressed, 0);
    return sym == kEnd ? kG4UncompressedEnd : sym;
}

bool g4DecodeRow(G4DecoderState* sp, uint8_t* row, int width) {
    G4DecoderState& s = *sp;
    if (width != s.width) return false;
    const uint16_t* const modes = s.modes;
    const int* const ref = s.ref;
    s.changes = 0;
    int a0 = -1; // the imaginary white element before the row
    int colour = kWhite;
    int ib = 0; // first reference change right of a0
    bool ok = true;
    while (a0 < width) {
        const int start = a0 < 0 ? 0 : a0;
        const int sym = decodeSymbol(s, modes, 0);
        if (sym == kEnd) {
            ok = false;
            break;
        }
        if (sym == kModePass || (sym >= kModeV0 - 3 && sym <= kModeV0 + 3)) {
            // b1: the first reference change right of a0 to the colour opposite a0's; b2 the one after.
            while (ref[ib] <= a0)
                ++ib;
            const int jb = ib + ((ib & 1) != (colour == kWhite ? 0 : 1));
            const int b1 = ref[jb];
            if (sym == kModePass) {
                const int b2 = ref[jb + 1];
                paint(s, row, start, b2, colour);
                a0 = b2;
            } else {
                const int a1 = std::min(b1 + (sym - kModeV0), width);
                if (a1 < start) { // a changing element left of a0
                    ok = false;
                    break;
                }
                paint(s, row, start, a1, colour);
                a0 = a1;
                colour ^= 1;
            }
        } else if (sym == kModeHorizontal) {
            const int r1 = decodeRun(s, colour == kBlack);
            const int r2 = r1 < 0 ? r1 : decodeRun(s, colour == kWhite);
            if (r2 < 0) {
                ok = false;
                break;
            }
            const int n1 = std::min(r1, width - start);
            const int n2 = std::min(r2, width - start - n1);
            paint(s, row, start, start + n1, colour);
            paint(s, row, start + n1, start + n1 + n2, colour ^ 1);
            a0 = start + n1 + n2;
        } else if (sym == kModeUncompressed) {
            // Until the exit code: an end of line ends the row, running out of data or pixels beyond the
            // row fail it.
            int end = 0; // 1 exit, 2 end of line, 3 failure
            while (!end) {
                const int u = g4DecodeExtension(sp);
                if (u == kG4UncompressedEnd) {
                    end = 3;
                    break;
                }
                if (u == kG4UncompressedEol) {
                    end = 2;
                    break;
                }
                const int at = a0 < 0 ? 0 : a0;
                const int whites = u <= 6 ? u - 2 : u == 7 ? 5 : u - 8;
                const int blacks = u <= 6 ? 1 : 0;
                if (whites + blacks > width - at) {
                    end = 3;
                    break;
                }
                paint(s, row, at, at + whites, kWhite);
                paint(s, row, at + whites, at + whites + blacks, kBlack);
                a0 = at + whites + blacks;
                if (u >= 8) { // exit; the next bit gives the colour that follows
                    const int bit = g4ReadBit(sp);
                    if (bit < 0) {
                        end = 3;
                        break;
                    }
                    colour = bit ? kBlack : kWhite;
                    end = 1;
                }
            }
            if (end != 1) {
                ok = end == 2 && a0 >= width;
                break;
            }
        } else if (sym == kModeOtherExtension) {
            ok = a0 >= width;
            break;
        } else {
            ok = false; // invalid, an end-of-line code included
            break;
        }
    }
    std::fill_n(s.cur + s.changes, kSentinels, width);
    std::swap(s.ref, s.cur);
    return ok;
}

int g4DecodeImage(G4DecoderState* s, const uint8_t* data, size_t length, int rows, int fillOrder) {
    if (!s || rows < 0 || (!data && length)) return 0;
    if (rows > s->height - s->rowsDone) {
        logPrintf("E\tG4 decoding refused: %d rows, %d of %d left", rows, s->height - s->rowsDone, s->height);
        return 0;
    }
    s->in = data;
    s->left = length;
    s->reverse = fillOrder == 2;
    s->bitPos = 0;
    std::fill_n(s->ref, kSentinels, s->width); // an all-white reference row
    uint8_t* const base = s->destination + size_t(s->rowsDone) * s->stride;
    int result = kG4Decoded;
    for (int i = 0; i < rows; ++i) {
        uint8_t* row = base + size_t(rows - 1 - i) * s->stride;
        if (!g4DecodeRow(s, row, s->width)) {
            logPrintf("E\tG4 decoding failed in row %d of %d (%zu bytes of code left)", i, rows, s->left);
            result = 0;
            break;
        }
    }
    s->rowsDone += rows;
    return result;
}
