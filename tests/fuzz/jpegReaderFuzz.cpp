// libFuzzer target: any file given to the JPEG reader gives a buffer or none, never ends the process, and
// leaves the reader usable; the display's JPEG reader gives a whole block or none.
#include <cstdint>

#include "allocator.h"
#include "blockChecks.h"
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
    if (DibBlock* b = loadJpegImage(path)) cqfuzz::checkAndFreeBlock(b);
    return 0;
}
