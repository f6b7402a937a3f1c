/*
 * Builds the fixed block that precedes a one-strip TIFF image and writes it to an open file in one
 * piece. The three public writers differ in kind and in the source of the strip size: computed
 * from the dimensions for uncompressed images, passed in for G4. All go through writeHeader to
 * buildTiffHeader, which checks the values before it sets a byte. The strip itself is left to the
 * caller and must follow directly.
 */
#include "tiffWriter.h"
#include "imageFile.h"

namespace {

enum : uint16_t { kAscii = 2, kShort = 3, kLong = 4, kRational = 5 };

// The offsets follow from the entry count: 8 bytes of file header, 2 of count, 16 x 12 of entries
// and 4 of next-directory offset end at 206, and a zero long fills the space up to 210. Another
// entry would move them all.
constexpr uint32_t kXResolutionOffset = 210;
constexpr uint32_t kYResolutionOffset = 218;
constexpr int kEntryCount = 16;

void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// A SHORT value lies in the low two bytes of the value field; an ASCII value of up to 4 bytes in the
// field itself.
void putEntry(uint8_t*& p, uint16_t tag, uint16_t type, uint32_t value) {
    // Each entry holds exactly one value. For a rational, which does not fit the field, the value
    // is the offset of its eight bytes.
    put16(p, tag);
    put16(p + 2, type);
    put32(p + 4, 1);
    if (type == kShort) {
        put16(p + 8, uint16_t(value));
        put16(p + 10, 0);
    } else {
        put32(p + 8, value);
    }
    p += 12;
}

} // namespace

// Examples for grey and bitonal: 100 gives 101, 200 gives 203, while 150 and 300 stay as they are.
int tiffYResolution(TiffKind kind, int x) {
    if (kind == TiffKind::G4) return x;
    if (x < 119) return 101;
    if (x >= 180 && x <= 234) return 203;
    return x;
}

uint64_t tiffStripBytes(TiffKind kind, uint32_t width, uint32_t height) {
    if (kind == TiffKind::Grey) return uint64_t(width) * height;
    // Rows are padded to whole bytes: a width of 1001 takes 126 bytes per row.
    return (uint64_t(width) + 7) / 8 * height;
}

bool buildTiffHeader(uint8_t* h, TiffKind kind, int width, int height, uint64_t stripBytes, int xResolution) {
    // Width and height are stored as SHORT values, hence the limit of 65535.
    if (!h || width < 1 || width > 65535 || height < 1 || height > 65535 || xResolution < 1 ||
        stripBytes > UINT32_MAX - kTiffStripOffset)
        return false;
    const bool grey = kind == TiffKind::Grey;
    h[0] = 'I';
    h[1] = 'I';
    put16(h + 2, 42);
    put32(h + 4, 8);
    put16(h + 8, kEntryCount);
    // TIFF requires the entries in ascending tag order, and their number must match kEntryCount.
    uint8_t* p = h + 10;
    putEntry(p, 254, kLong, 0);                             // NewSubfileType
    putEntry(p, 256, kShort, uint32_t(width));              // ImageWidth
    putEntry(p, 257, kShort, uint32_t(height));             // ImageLength
    putEntry(p, 258, kShort, grey ? 8 : 1);                 // BitsPerSample
    putEntry(p, 259, kShort, kind == TiffKind::G4 ? 4 : 1); // Compression
    putEntry(p, 262, kShort, grey ? 1 : 0);                 // PhotometricInterpretation
    putEntry(p, 266, kShort, 1);                            // FillOrder
    putEntry(p, 270, kAscii, 0xFFFFFF00u);                  // ImageDescription: 00 FF FF FF
    putEntry(p, 273, kLong, kTiffStripOffset);              // StripOffsets
    putEntry(p, 277, kShort, 1);                            // SamplesPerPixel
    putEntry(p, 278, kLong, uint32_t(height));              // RowsPerStrip
    putEntry(p, 279, kLong, uint32_t(stripBytes));          // StripByteCounts
    putEntry(p, 282, kRational, kXResolutionOffset);        // XResolution
    putEntry(p, 283, kRational, kYResolutionOffset);        // YResolution
    putEntry(p, 292, kLong, 0);                             // T4Options
    putEntry(p, 296, kShort, 2);                            // ResolutionUnit: inch
    put32(p, 0);                                            // no further directory
    put32(h + 206, 0);
    // A rational is a numerator followed by a denominator, here always 1.
    put32(h + kXResolutionOffset, uint32_t(xResolution));
    put32(h + kXResolutionOffset + 4, 1);
    put32(h + kYResolutionOffset, uint32_t(tiffYResolution(kind, xResolution)));
    put32(h + kYResolutionOffset + 4, 1);
    // No entry refers to these four bytes; they complete the 230, so that nothing uninitialised
    // from writeHeader's buffer reaches the file.
    put32(h + 226, kTiffStripOffset);
    return true;
}

namespace {

int writeHeader(ImageFile& file, TiffKind kind, int width, int height, uint64_t stripBytes, int xResolution) {
    uint8_t header[kTiffHeaderSize];
    if (!buildTiffHeader(header, kind, width, height, stripBytes, xResolution)) return -1;
    return file.write(header, sizeof header) ? 1 : -1;
}

} // namespace

int writeTiffHeaderGrey(ImageFile& file, int width, int height, int xResolution) {
    // Checked before the sizes are converted to unsigned, where a negative one would become a huge
    // count.
    if (width < 1 || height < 1) return -1;
    return writeHeader(file, TiffKind::Grey, width, height, tiffStripBytes(TiffKind::Grey, width, height),
                       xResolution);
}

int writeTiffHeaderG4(ImageFile& file, int width, int height, uint32_t g4Size, int resolution) {
    // The coded size goes into the header, so the G4 data must be finished before this call.
    return writeHeader(file, TiffKind::G4, width, height, g4Size, resolution);
}

int writeTiffHeaderBitonal(ImageFile& file, int width, int height, int xResolution) {
    if (width < 1 || height < 1) return -1;
    return writeHeader(file, TiffKind::Bitonal, width, height,
                       tiffStripBytes(TiffKind::Bitonal, width, height), xResolution);
}
