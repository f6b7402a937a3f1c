// libFuzzer target: a picture file of a document stack (8-bit PGM or PPM) gives a raster that holds its
// pixels, or an error.
#include <cstdint>
#include <string>

#include "fuzzSupport.h"
#include "synth/raster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const cqfuzz::MemoryFile file(data, size);
    cqsim::Raster r;
    std::string error;
    if (cqsim::readPnmFile(file.path(), 200, r, error)) {
        cqfuzz::check(r.width > 0 && r.height > 0 && (r.channels == 1 || r.channels == 3), "a picture");
        cqfuzz::check(r.data.size() == size_t(r.width) * r.height * size_t(r.channels), "its pixels");
    } else {
        cqfuzz::check(!error.empty(), "a failure says why");
    }
    return 0;
}
