// The device library's layer around libjpeg: baseline compression of grey or blue-green-red rows into a
// memory block of its own, decoding of whole JPEG files read into memory, a one-file header cache, and the
// library's messages in the trace log.
//
// A fatal error of the library (a corrupt file, an image that does not fit) never ends the process: the
// wrapper that was running releases what it made and answers its failure result, and the compressor or
// reader stays usable.
#pragma once
#include <cstddef>
#include <cstdint>

struct JpegCompressor;
struct JpegReader;
struct jpeg_common_struct;

// The output block: 800000 bytes at first, grown as an image needs up to this limit; an image whose code
// would exceed it fails with the library's write error.
constexpr size_t kJpegOutputBlock = 800000;
constexpr size_t kJpegOutputLimit = size_t(64) << 20;
// Largest decoded image accepted, in bytes.
constexpr size_t kJpegDecodeLimit = size_t(256) << 20;

// --- Compression. A compressor belongs to one thread at a time.

// A greyscale compressor with the library's defaults (quality 75) and the memory destination; null when
// memory is lacking.
JpegCompressor* jpegCompressorCreate();
// Destroys the compressor and its output block.
void jpegCompressorFree(JpegCompressor* c);
// The library's quality setting 0-100 (kept within), baseline tables forced. 1, or 0 for no compressor.
int jpegSetQuality(JpegCompressor* c, int quality);
// Image size for the next compression, which jpegCompressRows sets itself. 1, or 0 for no compressor.
int jpegSetSize(JpegCompressor* c, int width, int height);
// JFIF X and Y density of the following images, whole 16-bit values; the density unit stays as the
// library writes it (0). 0, 0 keeps the library's default density (1:1). 1, or 0 for no compressor or a
// density beyond 65535.
int jpegSetDensity(JpegCompressor* c, int xDpi, int yDpi);
// Compresses rowCount grey rows of bytesPerRow pixels lying bottom-up in memory (the last row becomes the
// top scanline). The compressed size, or -1 when bytesPerRow × rowCount is 0 or the compression fails.
int jpegCompressRows(JpegCompressor* c, const uint8_t* rows, int bytesPerRow, int rowCount);
// Compresses width × height pixels of 1 (grey) or 3 components (bytes blue, green, red) with rows `stride`
// bytes apart, bottom-up or top-down in memory. The compressed size, or -1 on failure.
int jpegCompressImage(JpegCompressor* c, const uint8_t* pixels, int width, int height, size_t stride,
                      int components, bool bottomUp);
// The output block and the size of the last image. The data stays valid until the next compression with
// the same compressor. 1, or 0 for no compressor.
int jpegGetOutput(JpegCompressor* c, const uint8_t** data, size_t* size);

// The memory destination: installed by jpegCompressorCreate; jpegMemDest installs it again (its block is
// kept); jpegMemDestGet reads block and size as jpegGetOutput; jpegMemDestRelease frees the block, which the
// next compression allocates again.
int jpegMemDest(JpegCompressor* c);
int jpegMemDestGet(JpegCompressor* c, const uint8_t** data, size_t* size);
int jpegMemDestRelease(JpegCompressor* c);

// --- Decoding. A reader belongs to one thread at a time; the header cache is shared and locked.

// A reader, or null when memory is lacking. Empties the header cache.
JpegReader* jpegReaderCreate();
// 1, or 0 for no reader.
int jpegReaderFree(JpegReader* r);
// Output width and height of the last file whose header the reader read.
int jpegReaderWidth(JpegReader* r);
int jpegReaderHeight(JpegReader* r);
// Decodes a whole file into width × height grey bytes (colour files converted by the library), rows
// bottom-up (the top scanline last) when bottomUp is non-zero, else top-down. The buffer comes from Lmalloc
// and the caller frees it with Lfree; null when the file cannot be read or decoded. A file cut short is
// decoded to its end, the missing rows as the library fills them.
uint8_t* jpegDecodeFile(JpegReader* r, const char* name, int bottomUp);
// The same with 3 bytes per pixel in the order blue, green, red (grey files give equal bytes).
uint8_t* jpegDecodeFileBgr(JpegReader* r, const char* name, int bottomUp);
// The same in the file's own colours: *components 1 (grey bytes) or 3 (blue, green, red); other files
// are refused.
uint8_t* jpegDecodeFileNative(JpegReader* r, const char* name, int bottomUp, int* components);
// Reads a file's header into the cache: 1, 0 when the file was not read, -19 for no name, -18 for no reader.
int jpegReadHeader(JpegReader* r, const char* name);
// The width (height) of a file, from the cache when it holds exactly this name, else read; 0 when the file
// cannot be read; -19 for no name, -18 for no reader.
int jpegFileWidth(JpegReader* r, const char* name);
int jpegFileHeight(JpegReader* r, const char* name);

// Results of jpegFileSrc other than the file's size.
enum : long {
    kJpegNoSize = -1, // the size of the file is not available
    kJpegNoOpen = -2, // the file does not open
    kJpegShortRead = -3,
    kJpegNoMemory = -4, // no memory for the file (or larger than kJpegDecodeLimit)
};
// Installs the whole-file source and loads the file into memory. The file's size, 0 for an empty file (not
// loaded), or one of the results above.
long jpegFileSrc(JpegReader* r, const char* name);
// The loaded file, or null when none is loaded.
const uint8_t* jpegFileSrcBuffer(JpegReader* r);
// Frees the loaded file (also when there is none): 1, or 0 for no reader.
int jpegFileSrcRelease(JpegReader* r);

// The library's message output of every error manager made here: one trace line per message.
void jpegOutputMessage(jpeg_common_struct* cinfo);
