// libFuzzer target: the display's TIFF reader (raw grey, raw bitonal and G4 strips) on any file gives a
// whole block or none; its directory reader stays inside the file image.
#include <cstdint>
#include <vector>

#include "blockChecks.h"
#include "cqheap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size); // exactly the input, no slack to read into
    if (TiffInfo* t = tiffReadHeader(bytes.data(), bytes.size())) Lfree(t);
    const cqfuzz::MemoryFile file(data, size);
    if (DibBlock* b = loadTiffImage(file.path().c_str())) cqfuzz::checkAndFreeBlock(b);
    return 0;
}
