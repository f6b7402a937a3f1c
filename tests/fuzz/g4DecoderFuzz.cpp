// libFuzzer target: the G4 decoder on any bytes stays inside its buffers and ends; what it decodes, the
// encoder codes again to the same pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "g4Decoder.h"
#include "g4Encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int width = 1 + (data[0] | data[1] << 8) % 400;
    const int height = 1 + data[2] % 48;
    const int fillOrder = data[3] & 1 ? 2 : 1;
    data += 4;
    size -= 4;
    const size_t stride = g4DecoderStride(width);
    std::vector<uint8_t> dest(stride * height);
    G4DecoderState* d = g4DecoderCreate(width, height, dest.size(), dest.data());
    if (!d) std::abort();
    const std::vector<uint8_t> code(data, data + size); // exactly the input, no slack to read into
    const int result = g4DecodeImage(d, code.data(), code.size(), height, fillOrder);
    g4DecoderFree(d);
    if (result != kG4Decoded) return 0;

    // Back to 1 black, top-down, packed; code it and decode it again.
    const size_t packed = (size_t(width) + 7) / 8;
    std::vector<uint8_t> image(packed * height);
    for (int y = 0; y < height; ++y)
        for (size_t i = 0; i < packed; ++i)
            image[y * packed + i] = uint8_t(~dest[(height - 1 - y) * stride + i]);
    std::vector<uint8_t> again(image.size() * 4 + 64);
    const int n =
        g4EncodeTopDown(width, height, int(packed), 200, image.data(), again.data(), int(again.size()));
    if (n <= 0) std::abort();
    std::vector<uint8_t> second(dest.size());
    d = g4DecoderCreate(width, height, second.size(), second.data());
    if (g4DecodeImage(d, again.data(), size_t(n), height, 1) != kG4Decoded || second != dest) std::abort();
    g4DecoderFree(d);
    return 0;
}
