/*
 * Turns pixel blocks and image descriptors into BMP, JPEG, TIFF or raw bytes, and 8-bit blocks
 * into 1-bit ones. The file writers share one course: check the input, prepare the bytes, write
 * them through an ImageFile, and let commitOrDiscard keep or drop the result. The callback
 * variants build a temporary instead, lend it to the callback through handOver, and free it on
 * return. Stored rows run bottom-up, so the TIFF paths reverse them, while BMP keeps the order and
 * the JPEG compressor receives the rows as they lie.
 */
#include "legacyWriters.h"
#include "allocator.h"
#include "binarize.h"
#include "callbacks.h"
#include "dibHeaders.h"
#include "g4Encoder.h"
#include "imageFile.h"
#include "jpegGlue.h"
#include "legacyBlocks.h"
#include "tiffWriter.h"
#include "traceLog.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

struct LFree {
    void operator()(uint8_t* p) const { Lfree(p); }
};

// Shifting makes the byte order independent of the host: 0x00000436 is stored as 36 04 00 00.
void putLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

const uint8_t* pixelsOf(const DibBlock* b, const uint8_t* pixels) {
    return pixels ? pixels : dibBlockPixels(b);
}

// The single exit for every file attempt. The writers set errno to 0 beforehand, so a value found
// here stems from the attempt; without one the log says "not written".
bool commitOrDiscard(ImageFile& file, bool ok, const char* writer, const char* path) {
    if (ok && file.commit()) return true;
    logPrintf("E\t%s(): %s [%s]", writer, errno ? std::strerror(errno) : "not written", path);
    file.discard();
    return false;
}

struct CompressorFree {
    void operator()(JpegCompressor* c) const { jpegCompressorFree(c); }
};
using Compressor = std::unique_ptr<JpegCompressor, CompressorFree>;

// Compresses bottom-up rows of 1 or 3 components; the compressor keeps the data until it is freed.
bool compress(Compressor& c, const uint8_t* pixels, int width, int height, int bits, int quality,
              int resolution, const uint8_t** data, size_t* size) {
    // Only depths that divide into whole components pass: 8 bits gives 1 and 24 bits gives 3 in
    // the division below.
    if (!pixels || width <= 0 || height <= 0 || (bits != 8 && bits != 24)) return false;
    // The compressor goes into the caller's pointer, because the output data belongs to it and
    // must outlive this function.
    c.reset(jpegCompressorCreate());
    if (!c) return false;
    jpegSetQuality(c.get(), quality);
    if (resolution > 0) jpegSetDensity(c.get(), resolution, resolution);
    const int components = bits / 8;
    const size_t stride = size_t(dibRowBytes(uint32_t(width), uint32_t(bits)));
    if (jpegCompressImage(c.get(), pixels, width, height, stride, components, true) < 0) return false;
    return jpegGetOutput(c.get(), data, size) == 1 && *data && *size > 0;
}

// The rows of a 1- or 8-bit image top row first, without their padding.
uint8_t* topDownRows(const uint8_t* pixels, int width, int height, int bits, size_t& bytes) {
    // The copied length and the step between source rows differ: a 1-bit row of 10 pixels has 2
    // bytes of image, but a DIB row is padded to 4.
    const size_t row = bits == 1 ? (size_t(width) + 7) / 8 : size_t(width);
    const size_t stride = size_t(dibRowBytes(uint32_t(width), uint32_t(bits)));
    bytes = row * size_t(height);
    // An empty image still asks for one byte, so it does not depend on what a request for zero
    // bytes answers.
    auto* out = static_cast<uint8_t*>(Lmalloc(bytes ? bytes : 1));
    if (!out) return nullptr;
    for (int y = 0; y < height; ++y)
        std::memcpy(out + size_t(y) * row, pixels + size_t(height - 1 - y) * stride, row);
    return out;
}

// Calls the callback with the descriptor naming data for the call, then restores it.
void handOver(CqImageFn callback, ImageDescriptor* d, uint8_t* data, size_t size) {
    // Data and Size are restored whatever the callback wrote into them; changes to other fields
    // stay. The temporary dies soon after, so the callback must copy what it wants to keep.
    uint8_t* keptData = d->Data;
    const uint32_t keptSize = d->Size;
    d->Data = data;
    d->Size = uint32_t(size);
    callbackPtrResult(callback, d);
    d->Data = keptData;
    d->Size = keptSize;
}

} // namespace

bool writeBmpFile(const char* path, const DibBlock* b, const uint8_t* pixels) {
    if (!path || !b) return false;
    const int bits = dibBlockBits(b);
    // Byte 32 of the information header is the colours-used count. With 8 bits, 16 used colours
    // give 16 entries (64 bytes), while 0 or 300 gives the full 256.
    uint32_t used;
    std::memcpy(&used, b->header + 32, 4);
    uint32_t entries = bits == 24 ? 0 : 1u << bits;
    if (used && used < entries) entries = used;
    const uint32_t palette = 4 * entries;
    // Computed in 64 bits, so that an image too large for the 32-bit size field of the file header
    // is refused rather than wrapped.
    const uint64_t image = uint64_t(dibBlockStride(b)) * uint64_t(dibBlockHeight(b));
    const uint64_t fileSize = uint64_t(palette) + image + kBmpFileHeaderSize + kDibInfoHeaderSize;
    if (fileSize > UINT32_MAX) return false;
    uint8_t head[kBmpFileHeaderSize + kDibInfoHeaderSize];
    head[0] = 'B';
    head[1] = 'M';
    putLe32(head + 2, uint32_t(fileSize));
    putLe32(head + 6, 0);
    // Offset of the pixels from the start of the file: 14 + 40 header bytes plus the palette, so
    // 1078 with 256 entries.
    putLe32(head + 10, palette + uint32_t(kBmpFileHeaderSize + kDibInfoHeaderSize));
    std::memcpy(head + kBmpFileHeaderSize, b->header, kDibInfoHeaderSize);
    // The image size and colour count in the copied header are replaced by the values really
    // written. A count of 0 stays 0, which means a full palette in a BMP.
    putLe32(head + kBmpFileHeaderSize + 20, uint32_t(image));
    putLe32(head + kBmpFileHeaderSize + 32, used ? entries : 0);
    ImageFile file;
    errno = 0;
    if (!file.create(path)) return commitOrDiscard(file, false, "writeBmpFile", path);
    bool ok = file.write(head, sizeof head) && file.write(b->header + kDibPaletteOffset, palette) &&
              file.write(pixelsOf(b, pixels), size_t(image));
    return commitOrDiscard(file, ok, "writeBmpFile", path);
}

bool writeRawFile(const char* path, const uint8_t* data, size_t size) {
    if (!path || !data || size == 0) return false;
    ImageFile file;
    errno = 0;
    bool ok = file.create(path) && file.write(data, size);
    return commitOrDiscard(file, ok, "writeRawFile", path);
}

bool writeJpegFile(const char* path, const DibBlock* b, const uint8_t* pixels, int quality, int resolution) {
    // The product is taken in 64 bits and only catches a zero side; negative sizes are refused in
    // compress.
    if (!path || !b || int64_t(dibBlockWidth(b)) * dibBlockHeight(b) == 0) return false;
    // Declared outside the file work because data points into this compressor until the write is
    // done.
    Compressor c;
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!compress(c, pixelsOf(b, pixels), dibBlockWidth(b), dibBlockHeight(b), dibBlockBits(b), quality,
                  resolution, &data, &size)) {
        // Compression comes before the file is created, so a refusal here leaves nothing to
        // discard.
        logPrintf("E\twriteJpegFile(): compression refused [%s]", path);
        return false;
    }
    ImageFile file;
    errno = 0;
    bool ok = file.create(path) && file.write(data, size);
    return commitOrDiscard(file, ok, "writeJpegFile", path);
}

bool jpegToCallback(CqImageFn callback, ImageDescriptor* d) {
    if (!d || !d->Data) return false;
    Compressor c;
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!compress(c, d->Data, d->Width, d->Height, d->BitsPerPixel, d->Quality, d->ResolutionX, &data, &size))
        return false;
    handOver(callback, d, const_cast<uint8_t*>(data), size);
    return true;
}

bool writeTiffFile(const char* path, const DibBlock* b, const uint8_t* pixels, int resolution, bool g4) {
    if (!path || !b) return false;
    const int bits = dibBlockBits(b), w = dibBlockWidth(b), h = dibBlockHeight(b);
    const uint8_t* px = pixelsOf(b, pixels);
    const size_t stride = dibBlockStride(b);
    // G4 codes 1-bit images only; the uncompressed form takes 1 or 8 bits.
    if ((g4 && bits != 1) || (bits != 1 && bits != 8)) return false;
    ImageFile file;
    errno = 0;
    if (g4) {
        // G4 code of a busy image can be longer than the bitmap, so twice its size is reserved.
        // The limit is there because the encoder takes its capacity as an int.
        const uint64_t capacity = 2 * uint64_t(stride) * uint64_t(h);
        if (capacity > INT32_MAX) return false;
        std::unique_ptr<uint8_t, LFree> code(static_cast<uint8_t*>(Lmalloc(size_t(capacity))));
        if (!code) return false;
        const int n = g4EncodeBottomUp(w, h, int(stride), resolution, px, code.get(), int(capacity));
        if (n < 1) {
            logPrintf("E\twriteTiffFile(): G4 encoding failed [%s]", path);
            return false;
        }
        // The header needs the code length n, which is why the encoding precedes the creation of
        // the file.
        bool ok = file.create(path) && writeTiffHeaderG4(file, w, h, uint32_t(n), resolution) == 1 &&
                  file.write(code.get(), size_t(n));
        return commitOrDiscard(file, ok, "writeTiffFile", path);
    }
    const size_t row = bits == 1 ? (size_t(w) + 7) / 8 : size_t(w);
    bool ok = file.create(path) && (bits == 1 ? writeTiffHeaderBitonal(file, w, h, resolution)
                                              : writeTiffHeaderGrey(file, w, h, resolution)) == 1;
    // Starts at the last stored row, which is the top of the picture, and stops at the first
    // failed write.
    for (int y = h - 1; ok && y >= 0; --y) ok = file.write(px + size_t(y) * stride, row);
    return commitOrDiscard(file, ok, "writeTiffFile", path);
}

bool tiffToCallback(CqImageFn callback, ImageDescriptor* d) {
    if (!d || !d->Data) return false;
    const int w = d->Width, h = d->Height, bits = d->BitsPerPixel;
    if (d->Format == CQ_FORMAT_TIFF_G4) {
        if (bits != 1) return false;
        // Four times the packed bits or thereabouts, of which the encoder may use at most 500000
        // bytes: 1600 x 200 gives 160000, 1600 x 2000 is capped. A width below 2 gives 0 and is
        // refused.
        const size_t temporary = size_t(w / 2) * size_t(h);
        if (temporary == 0) return false;
        std::unique_ptr<uint8_t, LFree> code(static_cast<uint8_t*>(Lmalloc(temporary)));
        if (!code) return false;
        const int capacity = int(temporary < 500000 ? temporary : 500000);
        const int stride = int(dibRowBytes(uint32_t(w), 1));
        const int n = g4EncodeBottomUp(w, h, stride, 200, d->Data, code.get(), capacity);
        if (n < 1) return false;
        handOver(callback, d, code.get(), size_t(n));
        return true;
    }
    if (bits != 1 && bits != 8) return false;
    size_t bytes = 0;
    // Owns the rows until the function returns, which is after the callback has finished with
    // them.
    std::unique_ptr<uint8_t, LFree> rows(topDownRows(d->Data, w, h, bits, bytes));
    if (!rows) return false;
    handOver(callback, d, rows.get(), bytes);
    return true;
}

DibBlock* binariseBlock(const DibBlock* b, int method, int parameter) {
    if (!b || dibBlockBits(b) != 8) return nullptr;
    const int w = dibBlockWidth(b), h = dibBlockHeight(b);
    DibBlock* out = dibBlockCreate(w, h, 1);
    if (!out) return nullptr;
    const uint32_t stride = uint32_t(dibBlockStride(out));
    // Byte 20 of the information header is the image size, here the padded stride times the
    // height.
    dibBlockSetWord(out, 20, stride * uint32_t(h));
    dibBlockSetColour(out, 0, 255, 255, 255);
    dibBlockSetColour(out, 1, 0, 0, 0);
    dibBlockSetWord(out, kDibStrideWord, stride);
    // Anything but 1 counts as a refusal, and the half-made block is freed so that the caller
    // receives either a finished block or null.
    if (binarise(dibBlockPixels(b), dibBlockPixels(out), w, h, uint32_t(method), uint32_t(parameter),
                 BinariseLayout::Dib) != 1) {
        dibBlockFree(out);
        return nullptr;
    }
    return out;
}
