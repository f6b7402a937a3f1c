/*
 * Loads image files into memory and turns them into DIB blocks, and makes quarter-turned copies of
 * such blocks. The BMP and TIFF readers check sizes and offsets against the loaded bytes, then
 * copy or decode the pixels into a new block; a failed check is logged and gives null. For TIFF,
 * the directory is first reduced to a small record that decides between copying raw rows and
 * running the G4 decoder. JPEG decoding is left to the JPEG reader, whose packed rows are spread
 * to the block's stride. A returned block belongs to the caller.
 */
#include "imageReaders.h"
#include "allocator.h"
#include "dibHeaders.h"
#include "g4Decoder.h"
#include "imageFormats.h"
#include "jpegGlue.h"
#include "traceLog.h"
#include "utilities.h"

#include <cctype>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kTiffMinimumSize = 300;

// Put together from single bytes, so it works at unaligned addresses and on a host of either byte
// order.
uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
// Each byte is widened before its shift, since shifting a promoted int by 24 could run into the
// sign bit.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A whole file in memory, freed with the reader.
struct FileImage {
    // Owned here and released with Lfree, so pointers into the file must not outlive the reader's
    // local object.
    uint8_t* data = nullptr;
    size_t size = 0;
    ~FileImage() { Lfree(data); }
    // Only a negative length is a failure. An empty file loads with size 0, so readers must test
    // the size before they touch the data.
    bool load(const char* name) {
        if (!name) return false;
        const int64_t n = getFile(name, &data);
        if (n < 0) return false;
        size = size_t(n);
        return true;
    }
    // Subtracts instead of adding, so huge values cannot wrap. With size 100, offset 90 and length
    // 20, the test is 20 <= 10 and fails.
    bool holds(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
};

// The record comes from Lmalloc, so a smart pointer must give it back through Lfree, not delete.
struct TiffFree {
    void operator()(TiffInfo* t) const { Lfree(t); }
};

DibBlock* refuse(const char* reader, const char* why, const char* name) {
    logPrintf("E\t%s: %s [%s]", reader, why, name ? name : "");
    return nullptr;
}

} // namespace

// The result is an index into imageFormatTable. The name is upper-cased and compared exactly, so a
// table extension can match only if it has three characters and no lower-case letters.
int imageFormatFromName(const char* name) {
    if (!name) return -1;
    const size_t n = strlen(name);
    if (n < 3) return -1;
    char last[4];
    // The cast matters: toupper is undefined for the negative values a plain char can hold.
    for (int i = 0; i < 3; ++i) last[i] = char(std::toupper((unsigned char)name[n - 3 + size_t(i)]));
    last[3] = '\0';
    for (int i = 0; i < kImageFormatCount; ++i)
        if (strcmp(last, imageFormatTable[i].extension) == 0) return i;
    return -1;
}

// Pixel (x, y) moves to column y of row w - 1 - x. As rows are stored bottom up, the bottom left
// pixel (0, 0) of an image 4 wide lands in row 3, the top one, which is the clockwise turn.
DibBlock* dibRotate90(const DibBlock* src) {
    const int bits = dibBlockBits(src);
    const int32_t w = dibBlockWidth(src), h = dibBlockHeight(src);
    if (bits != 1 && bits != 8 && bits != 24) return nullptr;
    DibBlock* dst = dibBlockCreate(h, w, bits);
    if (!dst) return nullptr;
    // The copy also brings the source's width, height and image size, so these three fields must
    // be rewritten afterwards.
    std::memcpy(dst->header, src->header, kDibBlockHeaderSize);
    put32(dst->header + 4, uint32_t(h));
    put32(dst->header + 8, uint32_t(w));
    const size_t sStride = dibBlockStride(src), dStride = dibBlockStride(dst);
    put32(dst->header + 20, uint32_t(dStride * size_t(w)));
    const uint8_t* s = dibBlockPixels(src);
    uint8_t* d = dibBlockPixels(dst);
    const int bytes = bits / 8;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = s + size_t(y) * sStride;
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* out = d + size_t(w - 1 - x) * dStride;
            if (bits == 1) {
                // Only set bits are written, so this relies on the new block starting with zeroed
                // pixels. Column 10 is byte 1 with mask 0x80 >> 2, that is 0x20.
                if (row[x / 8] & (0x80 >> (x % 8))) out[y / 8] |= uint8_t(0x80 >> (y % 8));
            } else {
                std::memcpy(out + size_t(y) * size_t(bytes), row + size_t(x) * size_t(bytes), size_t(bytes));
            }
        }
    }
    return dst;
}

DibBlock* loadBmpImage(const char* name) {
    static const char* const kReader = "loadBmpImage";
    FileImage f;
    if (!f.load(name)) return nullptr;
    // 18 bytes cover the two fields read next: the pixel offset at 10 and the header size at 14.
    if (f.size < 18 || f.data[0] != 'B' || f.data[1] != 'M') return refuse(kReader, "no BMP file", name);
    const uint32_t pixelOffset = le32(f.data + 10);
    const uint32_t headerSize = le32(f.data + 14);
    if ((headerSize != 40 && headerSize != 12) || !f.holds(14, headerSize))
        return refuse(kReader, "unsupported header", name);
    const uint8_t* h = f.data + 14;
    int32_t width, height;
    int bits;
    uint8_t info[40] = {};
    if (headerSize == 12) {
        // The 12-byte header has 16-bit sizes and no compression field. It is rewritten in the
        // 40-byte form, so blocks carry one header layout whatever the file used.
        width = le16(h + 4);
        height = le16(h + 6);
        bits = le16(h + 10);
        put32(info, 40);
        put32(info + 4, uint32_t(width));
        put32(info + 8, uint32_t(height));
        info[12] = uint8_t(le16(h + 8));
        info[14] = uint8_t(bits);
    } else {
        std::memcpy(info, h, 40);
        width = int32_t(le32(h + 4));
        height = int32_t(le32(h + 8));
        bits = le16(h + 14);
        if (le32(h + 16) != 0) return refuse(kReader, "compressed", name);
        // A colour count of 0 stands for the full palette; it is written out as 2 for 1 bit or 256
        // for 8 bits.
        if (le32(h + 32) == 0 && (bits == 1 || bits == 8)) put32(info + 32, 1u << bits);
    }
    if (bits != 1 && bits != 8 && bits != 24) return refuse(kReader, "unsupported depth", name);
    // A negative height, which marks a BMP stored top down, is refused here too.
    if (width <= 0 || height <= 0) return refuse(kReader, "unsupported size", name);
    // This also keeps the subtraction for paletteBytes below from wrapping under zero.
    if (14 + uint64_t(headerSize) > pixelOffset) return refuse(kReader, "pixels overlap the header", name);
    // The size the header claims is held against the file before memory is taken for it.
    const uint64_t rows = dibRowBytes(uint32_t(width), uint32_t(bits)) * uint64_t(height);
    if (!f.holds(pixelOffset, rows)) return refuse(kReader, "file shorter than its pixels", name);
    std::unique_ptr<DibBlock, void (*)(DibBlock*)> b(dibBlockCreate(width, height, bits), dibBlockFree);
    if (!b) return refuse(kReader, "no memory", name);
    std::memcpy(b->header, info, 40);
    const uint8_t* palette = f.data + 14 + headerSize;
    const size_t paletteBytes = pixelOffset - 14 - headerSize;
    if (headerSize == 12) {
        // These entries are three bytes in the order blue, green, red, hence the reversed indices.
        // The bound stops at the pixels: 6 palette bytes give entries 0 and 1 only.
        for (size_t i = 0; i < 256 && 3 * i + 3 <= paletteBytes; ++i)
            dibBlockSetColour(b.get(), int(i), palette[3 * i + 2], palette[3 * i + 1], palette[3 * i]);
    } else {
        // Entries are already four bytes wide here. The gap before the pixels may be larger than a
        // palette, so the copy is capped at 1024 bytes.
        std::memcpy(dibBlockPalette(b.get()), palette, std::min<size_t>(paletteBytes, 256 * 4));
    }
    std::memcpy(dibBlockPixels(b.get()), f.data + pixelOffset, size_t(rows));
    return b.release();
}

TiffInfo* tiffReadHeader(const uint8_t* file, size_t size) {
    if (!file || size < 8 || file[0] != 'I' || file[1] != 'I') return nullptr;
    auto holds = [size](uint64_t offset, uint64_t length) { return offset <= size && length <= size - offset; };
    const uint32_t directory = le32(file + 4);
    if (!holds(directory, 2)) return nullptr;
    const uint16_t count = le16(file + directory);
    // Reckoned in 64 bits, so a large directory offset cannot wrap. Once this holds, the loop can
    // read each 12-byte entry without further checks.
    if (!holds(uint64_t(directory) + 2, uint64_t(count) * 12)) return nullptr;
    auto* t = static_cast<TiffInfo*>(Lmalloc(sizeof(TiffInfo)));
    if (!t) return nullptr;
    // Zero marks a tag that did not occur; loadTiffImage puts its defaults in place of a zero
    // depth or compression.
    std::memset(t, 0, sizeof *t);
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* e = file + directory + 2 + 12 * size_t(i);
        const uint16_t tag = le16(e), type = le16(e + 2);
        const uint32_t n = le32(e + 4);
        if (tag == 256) t->width = le32(e + 8);
        else if (tag == 257) t->height = le32(e + 8);
        else if (tag == 258) t->bitsPerSample = le16(e + 8);
        else if (tag == 259) t->compression = le16(e + 8);
        else if (tag == 266) t->fillOrder = le16(e + 8);
        else if (tag == 273 || tag == 279) {
            // The first value, of 16 or 32 bits, in the entry when all values fit there, else at the offset.
            const uint64_t unit = type == 3 ? 2 : 4;
            const uint8_t* v = e + 8;
            if (n == 0) continue;
            // Two 16-bit values or one 32-bit value fill the four bytes of the entry itself. Three
            // 16-bit values take 6 bytes, so the field then holds an offset, which must be checked
            // before use.
            if (unit * n > 4) {
                const uint32_t at = le32(e + 8);
                if (!holds(at, unit * n)) {
                    Lfree(t);
                    return nullptr;
                }
                v = file + at;
            }
            const uint32_t value = unit == 2 ? le16(v) : le32(v);
            (tag == 273 ? t->stripOffset : t->stripByteCount) = value;
        }
    }
    return t;
}

DibBlock* loadTiffImage(const char* name) {
    static const char* const kReader = "loadTiffImage";
    FileImage f;
    if (!f.load(name)) return nullptr;
    if (f.size < kTiffMinimumSize) return refuse(kReader, "file too small", name);
    std::unique_ptr<TiffInfo, TiffFree> t(tiffReadHeader(f.data, f.size));
    if (!t) return refuse(kReader, "no readable little-endian directory", name);
    // The block takes signed 32-bit dimensions, so larger values must be stopped before the casts
    // below.
    if (t->width == 0 || t->height == 0 || t->width > INT32_MAX || t->height > INT32_MAX)
        return refuse(kReader, "unsupported size", name);
    const int32_t w = int32_t(t->width), h = int32_t(t->height);
    const int bits = t->bitsPerSample == 0 ? 1 : t->bitsPerSample;
    const int compression = t->compression == 0 ? 1 : t->compression;
    const bool raw = compression == 1;
    // Three kinds pass: 8 bits raw, 1 bit raw, and 1 bit with compression 4.
    if (!(bits == 8 && raw) && !(bits == 1 && (raw || compression == 4)))
        return refuse(kReader, "unsupported depth or compression", name);
    // Uncompressed rows are held against the file before memory is taken for them.
    const size_t fileRow = bits == 8 ? size_t(w) : (size_t(w) + 7) / 8;
    if (raw && !f.holds(t->stripOffset, uint64_t(fileRow) * uint64_t(h)))
        return refuse(kReader, "strip outside the file", name);
    std::unique_ptr<DibBlock, void (*)(DibBlock*)> b(dibBlockCreate(w, h, bits), dibBlockFree);
    if (!b) return refuse(kReader, "no memory", name);
    uint8_t* rows = dibBlockPixels(b.get());
    const size_t stride = dibBlockStride(b.get());
    if (raw) {
        const uint8_t* in = f.data + t->stripOffset;
        // TIFF rows run top down and block rows bottom up, so file row 0 goes to row h - 1. File
        // rows are padded only to a byte: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes, while
        // the block advances by its own stride.
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(rows + size_t(h - 1 - y) * stride, in + size_t(y) * fileRow, fileRow);
        if (bits == 8) {
            dibBlockGreyRamp(b.get());
        } else {
            // Here bit 0 is white and bit 1 black, the reverse of the palette set after G4
            // decoding below.
            dibBlockSetColour(b.get(), 0, 255, 255, 255);
            dibBlockSetColour(b.get(), 1, 0, 0, 0);
        }
        return b.release();
    }
    if (!f.holds(t->stripOffset, t->stripByteCount)) return refuse(kReader, "strip outside the file", name);
    // The decoder writes straight into the block's rows, so the block must stay alive until
    // decoding is done.
    G4DecoderState* d = g4DecoderCreate(w, h, stride * size_t(h), rows);
    if (!d) return refuse(kReader, "no decoder", name);
    // Any value other than 2 counts as 1, the TIFF default with the most significant bit first.
    const int fillOrder = t->fillOrder == 2 ? 2 : 1;
    const int decoded = g4DecodeImage(d, f.data + t->stripOffset, t->stripByteCount, h, fillOrder);
    // Freed before the result is tested, so the refusal below does not leak it.
    g4DecoderFree(d);
    if (decoded != kG4Decoded) return refuse(kReader, "undecodable row", name);
    dibBlockSetColour(b.get(), 0, 0, 0, 0);
    dibBlockSetColour(b.get(), 1, 255, 255, 255);
    return b.release();
}

DibBlock* loadJpegImage(const char* name) {
    JpegReader* r = jpegReaderCreate();
    if (!r) return nullptr;
    int components = 0;
    uint8_t* pixels = jpegDecodeFileNative(r, name, 1, &components);
    // The dimensions live in the reader, so they must be fetched before it is freed.
    const int w = jpegReaderWidth(r), h = jpegReaderHeight(r);
    jpegReaderFree(r);
    if (!pixels) return nullptr;
    // One component gives an 8-bit block and three give a 24-bit one.
    DibBlock* b = dibBlockCreate(w, h, 8 * components);
    if (b) {
        // Decoded rows are packed: 5 pixels of 3 components take 15 bytes, and the next one
        // follows at once, while the block's rows start a stride apart. The row order is kept as
        // delivered, with no flip here.
        const size_t in = size_t(w) * size_t(components), out = dibBlockStride(b);
        for (int y = 0; y < h; ++y) std::memcpy(dibBlockPixels(b) + size_t(y) * out, pixels + size_t(y) * in, in);
        if (components == 1) dibBlockGreyRamp(b);
    }
    Lfree(pixels);
    return b;
}
