/*
 * Turns an 8-bit band into packed bits that the strip reader can score. prepareBarcodeBand runs
 * the steps in order: it rotates the band into a heap copy, so that a column becomes a row, then
 * packs and halves that copy in place. Both in-place steps write from the front and rely on their
 * output never overtaking their input.
 */
#include "bandBits.h"

#include "cqheap.h"

#include <cstring>

void bitWriterReset(BitWriter& w, uint8_t* out) {
    w.out = out;
    w.current = 0;
    w.filled = 0;
}

void bitWriterPut(BitWriter& w, int bit) {
    w.current = uint8_t(w.current << 1 | (bit & 1));
    // A group of fewer than eight bits never reaches the output, which is why rows are padded.
    if (++w.filled == 8) {
        *w.out++ = w.current;
        w.current = 0;
        w.filled = 0;
    }
}

void transposeImage(const uint8_t* source, uint8_t* target, int width, int height) {
    if (!source || !target || width <= 0 || height <= 0) return;
    for (int k = 0; k < width; ++k)
        for (int r = 0; r < height; ++r)
            target[size_t(k) * size_t(height) + size_t(r)] =
                source[size_t(r) * size_t(width) + size_t(width - 1 - k)];
}

void thresholdToBits(uint8_t* pixels, int& width, int rows, int polarity, int threshold) {
    if (!pixels || width <= 0 || rows <= 0) return;
    const int padded = (width + 7) / 8 * 8;
    BitWriter w;
    bitWriterReset(w, pixels);
    // The output of a row is never longer than its input, so rows are read before they are overwritten.
    for (int r = 0; r < rows; ++r) {
        const uint8_t* row = pixels + size_t(r) * size_t(width);
        for (int c = 0; c < padded; ++c) {
            // Padding is 1 at either polarity; at polarity 0 that equals a pixel above the
            // threshold.
            int bit = c < width ? (row[c] <= threshold ? polarity : 1 - polarity) : 1;
            bitWriterPut(w, bit);
        }
    }
    width = padded;
}

void halveBitsHorizontal(uint8_t* bits, int rowBits, int rows) {
    if (!bits || rowBits < 16 || rows <= 0) return;
    const int inBytes = rowBits / 8, outBytes = inBytes / 2;
    for (int r = 0; r < rows; ++r) {
        const uint8_t* in = bits + size_t(r) * size_t(inBytes);
        uint8_t* out = bits + size_t(r) * size_t(outBytes);
        for (int b = 0; b < outBytes; ++b) {
            // Both input bytes are read before the output byte is stored.
            unsigned pair = unsigned(in[2 * b]) << 8 | in[2 * b + 1];
            uint8_t v = 0;
            // The pair 0x0FFF has 00 in its top two positions only and gives 0xC0.
            for (int k = 0; k < 8; ++k)
                v = uint8_t(v << 1 | (((pair >> (14 - 2 * k)) & 3) == 0));
            out[b] = v;
        }
    }
}

bool prepareBarcodeBand(const uint8_t* band, int width, int threshold, uint8_t* out) {
    if (!band || !out || width <= 0) return false;
    auto* rotated = static_cast<uint8_t*>(Lmalloc(size_t(width) * kBandRows));
    if (!rotated) return false;
    transposeImage(band, rotated, width, kBandRows);
    // A row of 96 pixels becomes 96 bits, then 48 after halving: the 6 bytes copied out per
    // column.
    int bits = kBandRows;
    thresholdToBits(rotated, bits, width, 0, threshold);
    halveBitsHorizontal(rotated, bits, width);
    memcpy(out, rotated, size_t(width) * kBandSampleBytes);
    Lfree(rotated);
    return true;
}
