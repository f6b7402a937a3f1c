// libFuzzer target: any file given to the JPEG reader, and to the display's JPEG reader on it, gives a
// buffer or none, never ends the process, and leaves the reader usable.
#include <cstdint>

#include "allocator.h"
#include "dibBlock.h"
#include "fuzzSupport.h"
#include "imageReaders.h"
#include "jpegGlue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static JpegReader* reader = jpegReaderCreate();
    const cqfuzz::MemoryFile file(data, size);
    const char* path = file.path().c_str();
    for (int bottomUp : {0, 1}) {
        if (uint8_t* px = jpegDecodeFile(reader, path, bottomUp)) {
            const size_t n = size_t(jpegReaderWidth(reader)) * size_t(jpegReaderHeight(reader));
            volatile uint8_t sink = px[0] ^ px[n - 1]; // the whole buffer is there
            (void)sink;
            Lfree(px);
        }
    }
    if (uint8_t* px = jpegDecodeFileBgr(reader, path, 0)) Lfree(px);
    jpegReadHeader(reader, path);
    cqfuzz::check(jpegFileSrcBuffer(reader) == nullptr, "the file buffer is released after every call");
    if (DibBlock* b = loadJpegImage(path)) {
        const size_t n = dibBlockStride(b) * size_t(dibBlockHeight(b));
        volatile uint8_t sink = dibBlockPixels(b)[n - 1];
        (void)sink;
        dibBlockFree(b);
    }
    return 0;
}
