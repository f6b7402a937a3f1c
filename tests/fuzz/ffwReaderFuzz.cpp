// libFuzzer target: the firmware file reader on any bytes, in memory and through a file, stays inside the
// file image, hands out a data offset within it, and frees everything it allocated.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "allocator.h"
#include "ffwReader.h"
#include "fuzzSupport.h"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

void checkRecord(const FFWInfo& info, size_t size) {
    check(info.DataOffset <= size);
    check(info.Identification && info.Description && info.Version);
    check(strlen(info.Identification) <= size && strlen(info.Description) <= size);
    check(memchr(info.Interface, 0, sizeof info.Interface) && memchr(info.Id3, 0, sizeof info.Id3));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size); // exactly the input, no slack to read into
    FFWInfo info{};
    if (ffwParseHeader(bytes.data(), bytes.size(), &info) == 1) checkRecord(info, size);
    ffwInfoReset(&info);

    const cqfuzz::MemoryFile file(data, size);
    FFWInfo record{};
    void* image = nullptr;
    int r = readFFW(file.path().c_str(), &record, &image);
    getErrorTextFFW(r);
    if (r == 1) {
        checkRecord(record, size);
        check(image && memcmp(image, data, size) == 0);
    } else {
        check(!image);
    }
    readFFW(nullptr, &record, &image); // frees the image it handed out
    check(!image);
    ffwInfoReset(&record);
    return 0;
}
