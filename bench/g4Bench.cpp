// Our G4 coder against libtiff's on the same pictures: a text-like page, and cheque-like pictures
// binarised as the library binarises its second images (method 1, parameter 30).
#include <benchmark/benchmark.h>
#include <vector>

#include "binarize.h"
#include "bitonalFixtures.h"
#include "chequePictures.h"
#include "g4Decoder.h"
#include "g4Encoder.h"
#include "tiffMemory.h"

namespace {

// Built on the first call and then shared; the callers fetch it before their timed loops, so its
// making is not measured.
const cqtest::Bitmap& page() {
    static const cqtest::Bitmap p = cqtest::textPage(1700, 800);
    return p;
}

// Four cheques of 1150 x 550, binarised.
const std::vector<cqtest::Bitmap>& cheques() {
    // Seeds 31 to 34 give the indices 0 to 3, which the DenseRange(0, 3) registrations below use
    // unchecked. Change both together.
    static const std::vector<cqtest::Bitmap> v = [] {
        std::vector<cqtest::Bitmap> b;
        for (unsigned seed = 31; seed < 35; ++seed) {
            const cqtest::GreyPicture g = cqtest::chequePicture(1150, 550, seed);
            cqtest::Bitmap m("cheque", g.width, g.height);
            // No row size is passed for the destination, so the Bitmap's rows must have the length
            // binarise writes.
            binarise(g.pixels.data(), m.bits.data(), g.width, g.height, kBinariseLineAverage, 30);
            b.push_back(std::move(m));
        }
        return b;
    }();
    return v;
}

// The output buffer, twice the picture's size, is allocated once outside the timing. Only the last
// iteration's result is checked, which suffices because each one codes the same picture.
void encodeOurs(benchmark::State& st, const cqtest::Bitmap& p) {
    std::vector<uint8_t> out(p.bits.size() * 2);
    int n = 0;
    for (auto _ : st) {
        n = g4EncodeTopDown(p.width, p.height, p.stride, 200, p.bits.data(), out.data(), int(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    if (n <= 0) st.SkipWithError("coding failed");
    st.counters["bytes"] = n;
}

// libtiff codes a strip only inside a TIFF; the small file around it (in memory) is part of each iteration.
void encodeLibtiff(benchmark::State& st, const cqtest::Bitmap& p) {
    std::vector<uint8_t> copy;
    size_t n = 0;
    for (auto _ : st) {
        copy = p.bits; // libtiff may code in place
        cqtest::MemoryTiff m;
        TIFF* t = m.open("w");
        cqtest::setBitonalFields(t, p.width, p.height, 1);
        // libtiff returns the number of picture bytes it took, not the coded size, and -1 on
        // failure. As a size_t that becomes a huge value, so the one comparison after the loop
        // catches it too.
        n = size_t(TIFFWriteEncodedStrip(t, 0, copy.data(), tmsize_t(copy.size())));
        m.close();
        benchmark::DoNotOptimize(m.bytes().data());
    }
    if (n != p.bits.size()) st.SkipWithError("libtiff coding failed");
}

void G4Encode_ours(benchmark::State& st) {
    encodeOurs(st, page());
}
void G4Encode_reference(benchmark::State& st) {
    encodeLibtiff(st, page());
}
void G4EncodeCheque_ours(benchmark::State& st) {
    encodeOurs(st, cheques()[size_t(st.range(0))]);
}
void G4EncodeCheque_reference(benchmark::State& st) {
    encodeLibtiff(st, cheques()[size_t(st.range(0))]);
}

// Both decoding benchmarks read this same code, made by our encoder, so they differ only in the
// decoder. The buffer is cut to the coded length.
std::vector<uint8_t> pageCode() {
    const cqtest::Bitmap& p = page();
    std::vector<uint8_t> out(p.bits.size() * 2);
    out.resize(size_t(
        g4EncodeTopDown(p.width, p.height, p.stride, 200, p.bits.data(), out.data(), int(out.size()))));
    return out;
}

void G4Decode_ours(benchmark::State& st) {
    const cqtest::Bitmap& p = page();
    const std::vector<uint8_t> code = pageCode();
    const size_t stride = g4DecoderStride(p.width);
    // Sized by the decoder's own stride, which need not equal the page's.
    std::vector<uint8_t> dest(stride * p.height);
    int result = 0;
    for (auto _ : st) {
        // The state is created and freed in each iteration, so the decoder's set-up is part of our
        // time.
        G4DecoderState* d = g4DecoderCreate(p.width, p.height, dest.size(), dest.data());
        result = g4DecodeImage(d, code.data(), code.size(), p.height, 1);
        g4DecoderFree(d);
        benchmark::DoNotOptimize(dest.data());
    }
    if (result != kG4Decoded) st.SkipWithError("decoding failed");
}

void G4Decode_reference(benchmark::State& st) {
    const cqtest::Bitmap& p = page();
    const std::vector<uint8_t> code = pageCode();
    cqtest::MemoryTiff file(cqtest::wrapG4(code.data(), code.size(), p.width, p.height));
    // Opened once, outside the loop: the reference time covers reading the strip, not parsing the
    // file's header.
    TIFF* t = file.open("r");
    std::vector<uint8_t> rows(p.bits.size());
    tmsize_t got = 0;
    for (auto _ : st) {
        got = TIFFReadEncodedStrip(t, 0, rows.data(), tmsize_t(rows.size()));
        benchmark::DoNotOptimize(rows.data());
    }
    if (got != tmsize_t(rows.size())) st.SkipWithError("libtiff decoding failed");
}

} // namespace

BENCHMARK(G4Encode_ours)->Name("G4Encode/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(G4Encode_reference)->Name("G4Encode/reference")->Unit(benchmark::kMicrosecond);
// Each index becomes a case of its own, with the index after the name: "G4EncodeCheque/ours/2" is
// paired with "G4EncodeCheque/reference/2" when the ratios are printed.
BENCHMARK(G4EncodeCheque_ours)->Name("G4EncodeCheque/ours")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(G4EncodeCheque_reference)
    ->Name("G4EncodeCheque/reference")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(G4Decode_ours)->Name("G4Decode/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(G4Decode_reference)->Name("G4Decode/reference")->Unit(benchmark::kMicrosecond);
