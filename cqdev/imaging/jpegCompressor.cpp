/*
 * Turns grey or blue-green-red pixels into a JPEG in memory through one reusable libjpeg
 * compressor. jpegCompressImage sets the picture's parameters afresh, then feeds grey pictures as
 * raw blocks and colour ones as scanlines. libjpeg hands the code to the destination callbacks,
 * which grow one block and record its size for jpegGetOutput. Compression runs inside jpegGuarded,
 * so a fatal library error comes back as a failure result and the compressor can be used again.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include "allocator.h"
#include "jpegGlue.h"
#include "jpegGuard.h"
#include "traceLog.h"

namespace {

constexpr int kBlockMarker = 987654; // the block is allocated
constexpr int kMaxDimension = JPEG_MAX_DIMENSION;
constexpr int kRowBatch = 16;

// The memory destination: one block per compressor, reused by every image.
struct MemoryDestination {
    // First member, so that cinfo->dest, which points here, can be cast back to the whole
    // structure by destOf.
    jpeg_destination_mgr pub;
    JOCTET* block;
    size_t capacity;
    size_t total; // bytes of the last image
    int marker;
};

MemoryDestination* destOf(j_compress_ptr cinfo) {
    return reinterpret_cast<MemoryDestination*>(cinfo->dest);
}

// libjpeg calls this from jpeg_start_compress. The block is allocated only for the first image or
// after jpegMemDestRelease; ERREXIT1 does not return but jumps back to jpegGuarded.
void initDestination(j_compress_ptr cinfo) {
    MemoryDestination* d = destOf(cinfo);
    if (d->marker != kBlockMarker) {
        d->block = static_cast<JOCTET*>(Lmalloc(kJpegOutputBlock));
        if (!d->block) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
        d->capacity = kJpegOutputBlock;
        d->marker = kBlockMarker;
    }
    d->pub.next_output_byte = d->block;
    d->pub.free_in_buffer = d->capacity;
    d->total = 0;
}

// The block is full: grow it, up to the limit; beyond it the compression fails with the write error.
boolean emptyOutputBuffer(j_compress_ptr cinfo) {
    MemoryDestination* d = destOf(cinfo);
    // libjpeg calls this with the whole block written, and its free_in_buffer need not be up to
    // date then, so the full capacity counts as used.
    const size_t used = d->capacity;
    if (used >= kJpegOutputLimit) ERREXIT(cinfo, JERR_FILE_WRITE);
    // Doubling from 800000 gives 1600000, 3200000 and so on to 51200000; the next step is cut to
    // the limit of 67108864, and a further call fails.
    const size_t grown = std::min(used * 2, kJpegOutputLimit);
    // The old block is freed only after the copy, so a failed allocation leaves the destination
    // owning a valid block that jpegMemDestRelease can free.
    auto* block = static_cast<JOCTET*>(Lmalloc(grown));
    if (!block) ERREXIT(cinfo, JERR_FILE_WRITE);
    std::memcpy(block, d->block, used);
    Lfree(d->block);
    d->block = block;
    d->capacity = grown;
    d->pub.next_output_byte = block + used;
    d->pub.free_in_buffer = grown - used;
    return TRUE;
}

void termDestination(j_compress_ptr cinfo) {
    MemoryDestination* d = destOf(cinfo);
    d->total = d->capacity - d->pub.free_in_buffer;
}

// Row y of the picture counted from its top, in rows lying bottom-up or top-down.
const uint8_t* pictureRow(const uint8_t* pixels, int y, int height, size_t stride, bool bottomUp) {
    return pixels + size_t(bottomUp ? height - 1 - y : y) * stride;
}

// A grey picture goes in as raw data. Through the scanline path, libjpeg copies every sample one byte at a
// time into buffers of its own, padded to whole blocks, before the transform; raw rows reach the transform
// as they are. Rows are padded here as libjpeg pads them (the last column repeated to the block width, the
// last row repeated to the block height), so the code is the same byte for byte.
void compressGreyRaw(j_compress_ptr cinfo, const uint8_t* pixels, int width, int height, size_t stride,
                     bool bottomUp) {
    // Must be set before jpeg_start_compress, which picks the raw path by it; jpeg_set_defaults
    // clears it again for the next image.
    cinfo->raw_data_in = TRUE;
    jpeg_start_compress(cinfo, TRUE);
    // width_in_blocks is known only once compression has started. A width of 100 gives 13 blocks
    // of 8, so 104 bytes with 4 to pad; a width of 96 needs no padding.
    const size_t blockWidth = size_t(cinfo->comp_info[0].width_in_blocks) * DCTSIZE;
    const int groupRows = cinfo->max_v_samp_factor * DCTSIZE;
    // Rows short of a whole block are padded in a copy; rows of whole blocks are read in place.
    JSAMPARRAY padded = blockWidth > size_t(width)
                            ? (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                          JDIMENSION(blockWidth), JDIMENSION(groupRows))
                            : nullptr;
    JSAMPROW rows[DCTSIZE * MAX_SAMP_FACTOR];
    JSAMPARRAY planes[1] = {rows};
    while (cinfo->next_scanline < cinfo->image_height) {
        const int first = int(cinfo->next_scanline);
        for (int i = 0; i < groupRows; ++i) {
            // With height 20 and groups of 8, the third group takes rows 16 to 19 and then row 19
            // four more times.
            const int y = std::min(first + i, height - 1); // rows below the picture repeat its last
            const uint8_t* row = pictureRow(pixels, y, height, stride, bottomUp);
            if (!padded) {
                rows[i] = const_cast<JSAMPROW>(row);
                continue;
            }
            std::memcpy(padded[i], row, size_t(width));
            std::memset(padded[i] + width, row[width - 1], blockWidth - size_t(width));
            rows[i] = padded[i];
        }
        // Takes one whole group and moves next_scanline on by groupRows, so for height 20 it goes
        // 8, 16, 24 and the loop ends.
        jpeg_write_raw_data(cinfo, planes, JDIMENSION(groupRows));
    }
    jpeg_finish_compress(cinfo);
}

} // namespace

// quality and the densities are kept beside cinfo because jpeg_set_defaults, run for every image,
// overwrites libjpeg's own copies.
struct JpegCompressor {
    jpeg_compress_struct cinfo{};
    JpegErrorManager err;
    int quality = 75;
    int xDensity = 0;
    int yDensity = 0;
};

int jpegMemDest(JpegCompressor* c) {
    if (!c) return 0;
    j_compress_ptr cinfo = &c->cinfo;
    return jpegGuarded(c->err,
                       [cinfo] {
                           if (!cinfo->dest) {
                               auto* d = static_cast<MemoryDestination*>(
                                   (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo),
                                                              JPOOL_PERMANENT, sizeof(MemoryDestination)));
                               // Pool memory comes uninitialised; without these values
                               // initDestination could mistake garbage for an allocated block.
                               d->block = nullptr;
                               d->capacity = 0;
                               d->marker = 0;
                               cinfo->dest = &d->pub;
                           }
                           MemoryDestination* d = destOf(cinfo);
                           d->pub.init_destination = initDestination;
                           d->pub.empty_output_buffer = emptyOutputBuffer;
                           d->pub.term_destination = termDestination;
                           d->total = 0;
                       })
               ? 1
               : 0;
}

int jpegMemDestGet(JpegCompressor* c, const uint8_t** data, size_t* size) {
    if (!c || !c->cinfo.dest) return 0;
    const MemoryDestination* d = destOf(&c->cinfo);
    // Before the first compression and after a release this gives null and size 0, yet the call
    // still answers 1.
    if (data) *data = d->marker == kBlockMarker ? d->block : nullptr;
    if (size) *size = d->marker == kBlockMarker ? d->total : 0;
    return 1;
}

int jpegMemDestRelease(JpegCompressor* c) {
    if (!c || !c->cinfo.dest) return 0;
    MemoryDestination* d = destOf(&c->cinfo);
    if (d->marker == kBlockMarker) Lfree(d->block);
    d->block = nullptr;
    d->capacity = 0;
    d->total = 0;
    d->marker = 0;
    return 1;
}

JpegCompressor* jpegCompressorCreate() {
    auto* c = new (std::nothrow) JpegCompressor;
    if (!c) return nullptr;
    // The error manager has to be in place before jpeg_create_compress, which can already raise an
    // error.
    jpegErrorInit(c->err);
    c->cinfo.err = &c->err.pub;
    j_compress_ptr cinfo = &c->cinfo;
    if (!jpegGuarded(c->err, [cinfo] { jpeg_create_compress(cinfo); })) {
        jpeg_destroy_compress(cinfo);
        delete c;
        return nullptr;
    }
    cinfo->input_components = 1;
    cinfo->in_color_space = JCS_GRAYSCALE;
    if (!jpegMemDest(c) || !jpegGuarded(c->err, [cinfo] { jpeg_set_defaults(cinfo); })) {
        jpeg_destroy_compress(cinfo);
        delete c;
        return nullptr;
    }
    return c;
}

void jpegCompressorFree(JpegCompressor* c) {
    if (!c) return;
    // Comes before the destroy, since that frees the pool holding the destination and its pointer
    // to the block.
    jpegMemDestRelease(c);
    jpeg_destroy_compress(&c->cinfo);
    delete c;
}

int jpegSetQuality(JpegCompressor* c, int quality) {
    if (!c) return 0;
    c->quality = std::clamp(quality, 0, 100);
    j_compress_ptr cinfo = &c->cinfo;
    const int q = c->quality;
    jpegGuarded(c->err, [cinfo, q] { jpeg_set_quality(cinfo, q, TRUE); });
    return 1;
}

int jpegSetSize(JpegCompressor* c, int width, int height) {
    if (!c) return 0;
    c->cinfo.image_width = JDIMENSION(std::max(width, 0));
    c->cinfo.image_height = JDIMENSION(std::max(height, 0));
    return 1;
}

int jpegSetDensity(JpegCompressor* c, int xDpi, int yDpi) {
    if (!c || xDpi < 0 || yDpi < 0 || xDpi > 65535 || yDpi > 65535) return 0;
    c->xDensity = xDpi;
    c->yDensity = yDpi;
    return 1;
}

int jpegCompressImage(JpegCompressor* c, const uint8_t* pixels, int width, int height, size_t stride,
                      int components, bool bottomUp) {
    if (!c || !c->cinfo.dest) return -1;
    // Refused before libjpeg sees them. A row of 100 colour pixels needs a stride of at least 300;
    // with a larger stride the bytes after the pixels are skipped.
    if (!pixels || width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension ||
        (components != 1 && components != 3) || stride < size_t(width) * size_t(components)) {
        logPrintf("E\tJPEG compression refused: %d x %d, %d components, rows of %zu bytes", width, height,
                  components, stride);
        return -1;
    }
    j_compress_ptr cinfo = &c->cinfo;
    const JpegCompressor& k = *c;
    const bool ok = jpegGuarded(c->err, [cinfo, &k, pixels, width, height, stride, components, bottomUp] {
        cinfo->image_width = JDIMENSION(width);
        cinfo->image_height = JDIMENSION(height);
        cinfo->input_components = components;
        cinfo->in_color_space = components == 3 ? JCS_EXT_BGR : JCS_GRAYSCALE;
        // Order matters: the defaults derive the file's colour space from in_color_space and
        // install quality 75 and density 1:1, so the kept quality and density come after them.
        jpeg_set_defaults(cinfo);
        jpeg_set_quality(cinfo, k.quality, TRUE);
        if (k.xDensity || k.yDensity) {
            cinfo->X_density = UINT16(k.xDensity);
            cinfo->Y_density = UINT16(k.yDensity);
        }
        if (components == 1) {
            compressGreyRaw(cinfo, pixels, width, height, stride, bottomUp);
            return;
        }
        jpeg_start_compress(cinfo, TRUE);
        JSAMPROW rows[kRowBatch];
        while (cinfo->next_scanline < cinfo->image_height) {
            const int first = int(cinfo->next_scanline);
            // Height 100 gives six batches of 16 and a last one of 4. Each is taken whole, because
            // emptyOutputBuffer never suspends the compression.
            const int n = std::min(kRowBatch, height - first);
            for (int i = 0; i < n; ++i)
                rows[i] = const_cast<JSAMPROW>(pictureRow(pixels, first + i, height, stride, bottomUp));
            jpeg_write_scanlines(cinfo, rows, JDIMENSION(n));
        }
        jpeg_finish_compress(cinfo);
    });
    if (!ok) {
        // Drops the half-made image and its pool memory but keeps the destination and its block,
        // so the compressor can take another picture.
        jpeg_abort_compress(cinfo);
        logPrintf("E\tJPEG compression of %d x %d failed", width, height);
        return -1;
    }
    return int(destOf(cinfo)->total);
}

int jpegCompressRows(JpegCompressor* c, const uint8_t* rows, int bytesPerRow, int rowCount) {
    if (bytesPerRow <= 0 || rowCount <= 0) return -1;
    return jpegCompressImage(c, rows, bytesPerRow, rowCount, size_t(bytesPerRow), 1, true);
}

int jpegGetOutput(JpegCompressor* c, const uint8_t** data, size_t* size) {
    return jpegMemDestGet(c, data, size);
}
