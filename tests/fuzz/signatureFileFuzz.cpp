// libFuzzer target: a signature file for cqDownloadSignature, as the library reads it from a file,
// gives the block it sends, whose count and words are the file's, or no block.
#include <cstdint>
#include <cstring>
#include <vector>

#include "cqheap.h"
#include "deviceCommands.h"
#include "fuzzSupport.h"
#include "utilities.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const cqfuzz::MemoryFile file(data, size);
    uint8_t* image = nullptr;
    const int64_t n = getFile(file.path().c_str(), &image);
    if (n > 0) {
        cqfuzz::check(size_t(n) == size && memcmp(image, data, size) == 0, "the file image is the file");
        // Exactly the file image, no slack to read into.
        const std::vector<uint8_t> bytes(image, image + n);
        std::vector<uint8_t> block;
        if (signatureBlock(bytes.data(), n, block)) {
            const size_t words = size_t(block[0]) << 8 | block[1];
            cqfuzz::check(block.size() == 2 + 2 * words && 32 + 2 * words <= size_t(n), "the count fits the file");
            cqfuzz::check(memcmp(block.data() + 2, bytes.data() + 32, 2 * words) == 0, "the words are the file's");
        } else {
            cqfuzz::check(block.empty(), "no block");
        }
    }
    Lfree(image);
    return 0;
}
