// libFuzzer target: the display's TIFF reader (raw grey, raw bitonal and G4 strips) on any file gives a
// whole block or none, and the block turns by 90 degrees as the display turns it.
#include <cstdint>
#include <vector>

#include "cqheap.h"
#include "dibBlock.h"
#include "fuzzSupport.h"
#include "imageReaders.h"

namespace {

void touch(const DibBlock* b) {
    const size_t n = dibBlockStride(b) * size_t(dibBlockHeight(b));
    volatile uint8_t sink = dibBlockPixels(b)[0] ^ dibBlockPixels(b)[n - 1];
    (void)sink;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The directory reader on the bytes themselves, no slack to read into.
    const std::vector<uint8_t> bytes(data, data + size);
    if (TiffInfo* t = tiffReadHeader(bytes.data(), bytes.size())) Lfree(t);
    const cqfuzz::MemoryFile file(data, size);
    DibBlock* b = loadTiffImage(file.path().c_str());
    if (!b) return 0;
    cqfuzz::check(dibBlockWidth(b) > 0 && dibBlockHeight(b) > 0, "a block has pixels");
    touch(b);
    if (DibBlock* turned = dibRotate90(b)) {
        cqfuzz::check(dibBlockWidth(turned) == dibBlockHeight(b) && dibBlockHeight(turned) == dibBlockWidth(b),
                      "the turned block has the sides exchanged");
        touch(turned);
        dibBlockFree(turned);
    }
    dibBlockFree(b);
    return 0;
}
