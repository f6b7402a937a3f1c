/*
 * Decodes JPEG files to pixel rows and answers their sizes, reading each file whole into one
 * memory block that serves as libjpeg's source. jpegFileSrc loads the file, readHeader settles
 * colour space and output size, and decodeFile then allocates the pixels and fills them batch by
 * batch. The file block goes when decoding finishes, or through abandon when it stops early, which
 * leaves the reader ready for the next file. Size queries stop after the header and keep the last
 * result in a cache shared by all readers under its lock.
 */
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "allocator.h"
#include "jpegGlue.h"
#include "jpegGuard.h"
#include "traceLog.h"
#include "plat/undestroyed.h"

namespace {

constexpr int kRowBatch = 16;
// Static, because the source still points at these bytes after fillInputBuffer has returned.
const JOCTET kFakeEnd[2] = {0xFF, JPEG_EOI};

// The whole-file source: the file is read into one block before decoding.
struct FileSource {
    jpeg_source_mgr pub;
    JOCTET* block;
    long status; // the file's size, or a kJpeg* result
};

FileSource* sourceOf(j_decompress_ptr cinfo) {
    return reinterpret_cast<FileSource*>(cinfo->src);
}

void releaseBlock(FileSource* s) {
    if (!s) return;
    Lfree(s->block);
    s->block = nullptr;
}

void initSource(j_decompress_ptr) {}

// Called only when the decoder wants data beyond the file: a fake end-of-image marker ends the image.
boolean fillInputBuffer(j_decompress_ptr cinfo) {
    // A warning, not an error, so the decoding of a file cut short carries on to its end instead
    // of jumping out.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    cinfo->src->next_input_byte = kFakeEnd;
    cinfo->src->bytes_in_buffer = sizeof kFakeEnd;
    return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long n) {
    if (n <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    // Held to what is left: skipping 5000 bytes with 1200 remaining uses up the 1200, and the next
    // read goes to fillInputBuffer.
    const size_t skip = std::min(size_t(n), src->bytes_in_buffer);
    src->next_input_byte += skip;
    src->bytes_in_buffer -= skip;
}

// jpeg_finish_decompress calls this, so after a successful decoding jpegFileSrcBuffer answers
// null.
void termSource(j_decompress_ptr cinfo) {
    releaseBlock(sourceOf(cinfo));
}

// Reads the whole file into a new block: the size, or a kJpeg* result.
long loadFile(const char* name, JOCTET** block) {
    *block = nullptr;
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return kJpegNoOpen;
    struct stat st {};
    long status;
    // Directories, pipes and devices are refused, since st_size gives a usable length only for a
    // regular file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        status = kJpegNoSize;
    } else if (st.st_size == 0) {
        status = 0;
    } else if (uint64_t(st.st_size) > kJpegDecodeLimit) {
        status = kJpegNoMemory;
    } else if (!(*block = static_cast<JOCTET*>(Lmalloc(size_t(st.st_size))))) {
        status = kJpegNoMemory;
    } else {
        size_t got = 0;
        const size_t size = size_t(st.st_size);
        while (got < size) {
            const ssize_t n = ::read(fd, *block + got, size - got);
            // read may deliver less than asked or be interrupted by a signal; both go round again.
            // A return of 0 here means the file ended before the size fstat gave, and the result
            // is kJpegShortRead.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        status = got == size ? long(size) : kJpegShortRead;
        if (status < 0) {
            Lfree(*block);
            *block = nullptr;
        }
    }
    ::close(fd);
    return status;
}

// The header cache, shared by all readers.
struct HeaderCache {
    std::mutex lock;
    // Exactly the text the caller passed, so two spellings of one path count as different files.
    std::string name;
    bool valid = false;
    int width = 0;
    int height = 0;
};

HeaderCache& cache() {
    static plat::Undestroyed<HeaderCache> c;
    return *c;
}

void cacheClear() {
    HeaderCache& c = cache();
    std::lock_guard<std::mutex> g(c.lock);
    c.valid = false;
    c.name.clear();
}

} // namespace

struct JpegReader {
    jpeg_decompress_struct cinfo{};
    JpegErrorManager err;
};

JpegReader* jpegReaderCreate() {
    auto* r = new (std::nothrow) JpegReader;
    if (!r) return nullptr;
    jpegErrorInit(r->err);
    r->cinfo.err = &r->err.pub;
    j_decompress_ptr cinfo = &r->cinfo;
    if (!jpegGuarded(r->err, [cinfo] { jpeg_create_decompress(cinfo); })) {
        jpeg_destroy_decompress(cinfo);
        delete r;
        return nullptr;
    }
    cacheClear();
    return r;
}

int jpegReaderFree(JpegReader* r) {
    if (!r) return 0;
    // The block goes first: the pointer to it sits in libjpeg's permanent pool, which the destroy
    // frees.
    jpegFileSrcRelease(r);
    jpeg_destroy_decompress(&r->cinfo);
    delete r;
    return 1;
}

int jpegReaderWidth(JpegReader* r) {
    return r ? int(r->cinfo.output_width) : 0;
}

int jpegReaderHeight(JpegReader* r) {
    return r ? int(r->cinfo.output_height) : 0;
}

long jpegFileSrc(JpegReader* r, const char* name) {
    if (!r) return kJpegNoOpen;
    j_decompress_ptr cinfo = &r->cinfo;
    // The source structure is made once per reader, in the permanent pool, and is reused for every
    // later file.
    if (!cinfo->src && !jpegGuarded(r->err, [cinfo] {
            auto* s = static_cast<FileSource*>((*cinfo->mem->alloc_small)(
                reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(FileSource)));
            s->block = nullptr;
            s->status = kJpegNoOpen;
            cinfo->src = &s->pub;
        }))
        return kJpegNoMemory;
    FileSource* s = sourceOf(cinfo);
    releaseBlock(s);
    s->status = name ? loadFile(name, &s->block) : kJpegNoOpen;
    if (s->status <= 0) releaseBlock(s); // an empty file counts as not loaded
    s->pub.next_input_byte = s->block;
    s->pub.bytes_in_buffer = s->block ? size_t(s->status) : 0;
    s->pub.init_source = initSource;
    s->pub.fill_input_buffer = fillInputBuffer;
    s->pub.skip_input_data = skipInputData;
    s->pub.resync_to_restart = jpeg_resync_to_restart;
    s->pub.term_source = termSource;
    if (!s->block) logPrintf("E\tJPEG file not loaded (%ld) [%s]", s->status, name ? name : "");
    return s->status;
}

const uint8_t* jpegFileSrcBuffer(JpegReader* r) {
    if (!r || !r->cinfo.src) return nullptr;
    return sourceOf(&r->cinfo)->block;
}

int jpegFileSrcRelease(JpegReader* r) {
    if (!r) return 0;
    if (r->cinfo.src) releaseBlock(sourceOf(&r->cinfo));
    return 1;
}

namespace {

// Reads the header of a loaded file and computes the output size in the colour space asked for.
bool readHeader(JpegReader* r, J_COLOR_SPACE out) {
    j_decompress_ptr cinfo = &r->cinfo;
    return jpegGuarded(r->err, [cinfo, out] {
        jpeg_read_header(cinfo, TRUE);
        // Only after jpeg_read_header, which sets a default output colour space of its own.
        if (out != JCS_UNKNOWN) cinfo->out_color_space = out;
        // Fills in output_width, output_height and output_components without starting the
        // decoding, so the pixel buffer can be sized first.
        jpeg_calc_output_dimensions(cinfo);
    });
}

// A failed or finished-early decoding: the reader is ready for the next file.
void abandon(JpegReader* r) {
    // jpeg_abort_decompress does not call termSource, so the file block has to be released
    // separately. The source structure survives in the permanent pool.
    jpeg_abort_decompress(&r->cinfo);
    jpegFileSrcRelease(r);
}

// out JCS_UNKNOWN: the file's own colours, grey for one component, blue, green, red for three.
uint8_t* decodeFile(JpegReader* r, const char* name, int bottomUp, J_COLOR_SPACE out, int components,
                    int* componentsOut = nullptr) {
    if (!r || !name) return nullptr;
    jpegFileSrc(r, name);
    if (!jpegFileSrcBuffer(r)) return nullptr;
    j_decompress_ptr cinfo = &r->cinfo;
    bool headerRead = readHeader(r, out);
    if (headerRead && out == JCS_UNKNOWN) {
        const bool grey = cinfo->jpeg_color_space == JCS_GRAYSCALE;
        components = grey ? 1 : 3;
        // A four-component file takes the colour branch with components 3, fails this comparison
        // and is refused. The sizes are computed again because the colour space changed.
        headerRead = cinfo->num_components == components && jpegGuarded(r->err, [cinfo, grey] {
                         cinfo->out_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
                         jpeg_calc_output_dimensions(cinfo);
                     });
    }
    if (componentsOut) *componentsOut = components;
    if (!headerRead) {
        abandon(r);
        logPrintf("E\tJPEG header not readable [%s]", name);
        return nullptr;
    }
    const size_t width = cinfo->output_width;
    const size_t height = cinfo->output_height;
    const size_t stride = width * size_t(components);
    // 10000 x 9000 in colour needs 270000000 bytes, above the limit of 268435456, and is refused;
    // in grey its 90000000 pass.
    if (cinfo->output_components != components || width == 0 || height == 0 ||
        stride * height > kJpegDecodeLimit) {
        logPrintf("E\tJPEG image of %zu x %zu, %d components, refused [%s]", width, height,
                  cinfo->output_components, name);
        abandon(r);
        return nullptr;
    }
    // Allocated outside the guarded call, so that pixels is still known and can be freed when an
    // error jumps out of it.
    auto* pixels = static_cast<uint8_t*>(Lmalloc(stride * height));
    if (!pixels) {
        logPrintf("E\tJPEG decoding: no memory for %zu x %zu [%s]", width, height, name);
        abandon(r);
        return nullptr;
    }
    const bool ok = jpegGuarded(r->err, [cinfo, pixels, stride, height, bottomUp] {
        jpeg_start_decompress(cinfo);
        JSAMPROW rows[kRowBatch];
        while (cinfo->output_scanline < cinfo->output_height) {
            const size_t first = cinfo->output_scanline;
            const size_t n = std::min<size_t>(kRowBatch, height - first);
            // Bottom-up with height 100, scanline 0 goes to row 99 and scanline 16 to row 83. The
            // pointers are rebuilt each pass from output_scanline, as the library may deliver
            // fewer rows than asked.
            for (size_t i = 0; i < n; ++i)
                rows[i] = pixels + (bottomUp ? height - 1 - (first + i) : first + i) * stride;
            jpeg_read_scanlines(cinfo, rows, JDIMENSION(n));
        }
        jpeg_finish_decompress(cinfo); // frees the file block
    });
    if (!ok) {
        abandon(r);
        Lfree(pixels);
        logPrintf("E\tJPEG decoding failed [%s]", name);
        return nullptr;
    }
    return pixels;
}

// Reads the header of a file; on success the cache holds it and width and height are set.
int readHeaderCached(JpegReader* r, const char* name, int* width, int* height) {
    if (!name) return -19;
    if (!r) return -18;
    jpegFileSrc(r, name);
    if (!jpegFileSrcBuffer(r)) return 0;
    const bool ok = readHeader(r, JCS_UNKNOWN);
    const int w = int(r->cinfo.output_width);
    const int h = int(r->cinfo.output_height);
    // Only the header is needed, so the decoding is abandoned here on success too.
    abandon(r);
    if (!ok) {
        logPrintf("E\tJPEG header not readable [%s]", name);
        return 0;
    }
    HeaderCache& c = cache();
    {
        std::lock_guard<std::mutex> g(c.lock);
        // Copying the name can run out of memory. The entry is then invalid, but the caller still
        // gets the sizes and 1.
        try {
            c.name = name;
            c.valid = true;
        } catch (...) {
            c.valid = false;
        }
        c.width = w;
        c.height = h;
    }
    if (width) *width = w;
    if (height) *height = h;
    return 1;
}

int fileDimension(JpegReader* r, const char* name, bool wantWidth) {
    if (!name) return -19;
    if (!r) return -18;
    {
        // The lock covers the lookup alone and must be released before readHeaderCached, which
        // takes the same mutex and would deadlock.
        HeaderCache& c = cache();
        std::lock_guard<std::mutex> g(c.lock);
        if (c.valid && c.name == name) return wantWidth ? c.width : c.height;
    }
    int w = 0, h = 0;
    if (readHeaderCached(r, name, &w, &h) != 1) return 0;
    return wantWidth ? w : h;
}

} // namespace

uint8_t* jpegDecodeFile(JpegReader* r, const char* name, int bottomUp) {
    return decodeFile(r, name, bottomUp, JCS_GRAYSCALE, 1);
}

uint8_t* jpegDecodeFileBgr(JpegReader* r, const char* name, int bottomUp) {
    return decodeFile(r, name, bottomUp, JCS_EXT_BGR, 3);
}

uint8_t* jpegDecodeFileNative(JpegReader* r, const char* name, int bottomUp, int* components) {
    // The 0 is a placeholder; decodeFile replaces it with 1 or 3 once the header is read.
    return decodeFile(r, name, bottomUp, JCS_UNKNOWN, 0, components);
}

int jpegReadHeader(JpegReader* r, const char* name) {
    return readHeaderCached(r, name, nullptr, nullptr);
}

int jpegFileWidth(JpegReader* r, const char* name) {
    return fileDimension(r, name, true);
}

int jpegFileHeight(JpegReader* r, const char* name) {
    return fileDimension(r, name, false);
}
