// libFuzzer target: the panel script reader on any file, and on the same file with its checksum made to
// match so that the body is unscrambled: a text inside the file image, or a refusal.
#include <cstdint>
#include <cstring>
#include <vector>

#include "cqheap.h"
#include "fuzzSupport.h"
#include "panelScript.h"

namespace {

void read(const std::vector<uint8_t>& bytes) {
    const cqfuzz::MemoryFile file(bytes.data(), bytes.size());
    uint8_t* block = nullptr;
    char* text = nullptr;
    const int n = readScrambledFile(file.path().c_str(), kPanelKey, &block, &text);
    if (n >= 0) {
        cqfuzz::check(block && text && text > reinterpret_cast<char*>(block), "the text lies in the block");
        cqfuzz::check(size_t(text - reinterpret_cast<char*>(block)) + size_t(n) < bytes.size(),
                      "the text and its end lie in the file image");
        cqfuzz::check(text[n] == 0, "the text is ended");
    } else {
        cqfuzz::check(!block && !text, "nothing handed out");
    }
    Lfree(block);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    read(bytes);
    // Byte 0 is the header's length; the body lies between the header and the 3 checksum bytes.
    if (size >= 6 && size_t(data[0]) + 6 <= size) {
        const size_t h = data[0], n = size - h - 4;
        const uint32_t sum = scrambleChecksum(bytes.data() + h + 1, n, kPanelKey);
        bytes[size - 3] = uint8_t(sum);
        bytes[size - 2] = uint8_t(sum >> 16);
        bytes[size - 1] = uint8_t(sum >> 8);
        read(bytes);
    }
    return 0;
}
