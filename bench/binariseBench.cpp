// Binarisation of a cheque-like grey picture (text on a tinted background, 1150 x 550 at 200 dpi): each
// method against the same rules decided pixel by pixel, the loops the library ran before its fast paths.
#include <benchmark/benchmark.h>
#include <vector>

#include "binariseByPixel.h"
#include "binarize.h"
#include "chequePictures.h"

namespace {

const cqtest::GreyPicture& picture() {
    static const cqtest::GreyPicture p = cqtest::chequePicture(1150, 550, 21);
    return p;
}

template <bool ours> void binariseCheque(benchmark::State& st, uint32_t method, uint32_t parameter) {
    const cqtest::GreyPicture& p = picture();
    std::vector<uint8_t> out(binariseRowBytes(p.width) * size_t(p.height));
    for (auto _ : st) {
        if (ours)
            binarise(p.pixels.data(), out.data(), p.width, p.height, method, parameter);
        else
            cqtest::byPixel::binarise(p.pixels.data(), out.data(), p.width, p.height, method, parameter);
        benchmark::DoNotOptimize(out.data());
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * p.width * p.height);
}

void ours(benchmark::State& st, uint32_t method, uint32_t parameter) {
    binariseCheque<true>(st, method, parameter);
}
void rules(benchmark::State& st, uint32_t method, uint32_t parameter) {
    binariseCheque<false>(st, method, parameter);
}

} // namespace

// The library's default method and parameter (1, 30), the fixed threshold at 128 and the adaptive method
// at 20.
BENCHMARK_CAPTURE(ours, fixed, 0, 128)->Name("BinariseFixed/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(rules, fixed, 0, 128)->Name("BinariseFixed/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ours, average, 1, 30)->Name("BinariseLineAverage/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(rules, average, 1, 30)
    ->Name("BinariseLineAverage/reference")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ours, adaptive, 2, 20)->Name("BinariseAdaptive/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(rules, adaptive, 2, 20)->Name("BinariseAdaptive/reference")->Unit(benchmark::kMicrosecond);
