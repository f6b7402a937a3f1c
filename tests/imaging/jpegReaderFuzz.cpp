// libFuzzer target: any file given to the JPEG reader gives a buffer or none, never ends the process,
// and leaves the reader usable.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "allocator.h"
#include "jpegGlue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static JpegReader* reader = jpegReaderCreate();
    static const std::string path = "/tmp/jpegReaderFuzz." + std::to_string(getpid()) + ".jpg";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    for (int bottomUp : {0, 1}) {
        if (uint8_t* px = jpegDecodeFile(reader, path.c_str(), bottomUp)) {
            const size_t n = size_t(jpegReaderWidth(reader)) * size_t(jpegReaderHeight(reader));
            volatile uint8_t sink = px[0] ^ px[n - 1]; // the whole buffer is there
            (void)sink;
            Lfree(px);
        }
    }
    if (uint8_t* px = jpegDecodeFileBgr(reader, path.c_str(), 0)) Lfree(px);
    jpegReadHeader(reader, path.c_str());
    if (jpegFileSrcBuffer(reader)) std::abort(); // released after every call
    return 0;
}
