#include "cmc7FromPc.h"
#include "cmc7Decoder.h"

#include "cqdevcmd.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kSampleArea = 46;
constexpr int kSampleLengthArea = 48;

Cmc7Decoder& decoder() {
    static auto* d = new Cmc7Decoder;
    return *d;
}

} // namespace

uint16_t swapBytes16(uint16_t v) {
    return uint16_t(v << 8 | v >> 8);
}

int cmc7FromPc(char* out) {
    if (!out) return 1;
    uint8_t length[4] = {};
    cqReadData(0, sizeof length, kSampleLengthArea, length);
    // The count in the first two bytes, rounded down to a multiple of 4, plus 4; never more than the
    // sample array holds.
    uint16_t count;
    memcpy(&count, length, sizeof count);
    int n = (swapBytes16(count) & ~3) + 4;
    n = std::min(n, kCmc7Samples);
    static uint8_t samples[kCmc7Samples];
    memset(samples, 0, sizeof samples);
    cqReadData(0, uint32_t(n), kSampleArea, samples);
    Cmc7Decoder& d = decoder();
    d.setSamples(samples, n);
    d.cmc7FindPeaks(n);
    int textLength = 0;
    d.cmc7DecodeLine(out, textLength);
    return 1;
}
