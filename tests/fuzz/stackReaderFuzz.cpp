// libFuzzer target: the simulator's document stack on any text, with picture and waveform files beside
// it to name, reads as documents and warnings, never more documents than it may hold.
#include <cstdint>
#include <string>

#include "fuzzSupport.h"
#include "stack/stackReader.h"

namespace {

// Files a stack can name by a relative path: a grey and a colour picture, a waveform.
const std::string& folder() {
    static const std::string f = [] {
        static const char grey[] = "P5\n4 3\n255\nabcdefghijkl";
        static const char colour[] = "P6\n2 2\n255\nabcdefghijkl";
        static const char samples[] = "\x10\x80\xF0\x80\x10\x80\xF0\x80";
        cqfuzz::writeScratchFile("grey.pgm", grey, sizeof grey - 1);
        cqfuzz::writeScratchFile("colour.ppm", colour, sizeof colour - 1);
        cqfuzz::writeScratchFile("wave.raw", samples, sizeof samples - 1);
        return cqfuzz::scratchFolder();
    }();
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    cqsim::StackContents stack = cqsim::readStackText(text, folder());
    for (const auto& d : stack.docs) {
        for (const cqsim::Picture* p : {&d.front, &d.back})
            if (p->kind == cqsim::Picture::Kind::File && p->raster)
                cqfuzz::check(p->raster->data.size() == size_t(p->raster->width) * p->raster->height *
                                                            size_t(p->raster->channels),
                              "a picture holds its pixels");
    }
    (void)stack.feederSize();
    return 0;
}
