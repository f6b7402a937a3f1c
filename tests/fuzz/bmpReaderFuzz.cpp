// libFuzzer target: the display's BMP reader on any file gives a whole block or none.
#include <cstdint>

#include "blockChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const cqfuzz::MemoryFile file(data, size);
    if (DibBlock* b = loadBmpImage(file.path().c_str())) cqfuzz::checkAndFreeBlock(b);
    return 0;
}
