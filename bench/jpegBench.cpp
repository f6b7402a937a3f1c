// Our JPEG path against libjpeg-turbo called directly, on the same grey and colour page.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "allocator.h"
#include "bitonalFixtures.h"
#include "jpegGlue.h"

namespace {

// Times JPEG compression and decoding of a synthetic page in pairs: the project's own JPEG
// functions, and libjpeg calls doing the same job. The pages are function-local statics built on
// first use, and both compression benchmarks fetch theirs before the timed loop, so building them
// is not measured. Each benchmark also keeps one codec object for all its iterations, leaving its
// creation outside the loop. The decoding pair reads a file that pageFile writes once with our
// compressor, so both decoders get identical bytes.
constexpr int kWidth = 1700, kHeight = 800, kQuality = 80;

// A grey cheque-like page: a soft background with the text page's strokes on it.
const std::vector<uint8_t>& greyPage() {
    static const std::vector<uint8_t> page = [] {
        const cqtest::Bitmap text = cqtest::textPage(kWidth, kHeight);
        std::vector<uint8_t> v(size_t(kWidth) * kHeight);
        // Strokes get 30 to 36 and the background 200 to 239, repeating every 40 pixels along x +
        // y: background at (39, 0) is 239, at (40, 0) it is 200 again.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                v[size_t(y) * kWidth + x] =
                    text.get(x, y) ? uint8_t(30 + x % 7) : uint8_t(200 + (x + y) % 40);
        return v;
    }();
    return page;
}

const std::vector<uint8_t>& colourPage() {
    static const std::vector<uint8_t> page = [] {
        const std::vector<uint8_t>& g = greyPage();
        std::vector<uint8_t> v(g.size() * 3);
        // Shifting the channels apart gives the encoder real colour to work on: grey 200 becomes
        // blue 180, green 200, red 228, and grey 30 becomes 27, 30, 143.
        for (size_t i = 0; i < g.size(); ++i) {
            v[3 * i] = uint8_t(g[i] * 9 / 10); // blue, green, red
            v[3 * i + 1] = g[i];
            v[3 * i + 2] = uint8_t(255 - (255 - g[i]) / 2);
        }
        return v;
    }();
    return page;
}

void compressOurs(benchmark::State& st, int components) {
    const std::vector<uint8_t>& page = components == 3 ? colourPage() : greyPage();
    JpegCompressor* c = jpegCompressorCreate();
    jpegSetQuality(c, kQuality);
    // Holds the last iteration's result, which is checked once after the loop; zero or less counts
    // as failure.
    int n = 0;
    for (auto _ : st) {
        n = jpegCompressImage(c, page.data(), kWidth, kHeight, size_t(kWidth) * components, components, true);
        benchmark::DoNotOptimize(n);
    }
    jpegCompressorFree(c);
    if (n <= 0) st.SkipWithError("compression failed");
    st.counters["bytes"] = n;
}

void compressDirect(benchmark::State& st, int components) {
    const std::vector<uint8_t>& page = components == 3 ? colourPage() : greyPage();
    const size_t stride = size_t(kWidth) * components;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    // 4 MiB is 4,194,304 bytes, more than the raw colour page (1700 x 800 x 3 = 4,080,000).
    // libjpeg allocates a buffer of its own only when the one supplied fills up.
    std::vector<uint8_t> block(4 << 20);
    std::vector<JSAMPROW> rows(kHeight);
    unsigned long size = 0;
    for (auto _ : st) {
        // Both are set again in each pass because libjpeg writes the final pointer and length back
        // through these addresses. After the loop, size is therefore the compressed length of the
        // last pass.
        unsigned char* out = block.data();
        size = block.size();
        jpeg_mem_dest(&cinfo, &out, &size);
        cinfo.image_width = kWidth;
        cinfo.image_height = kHeight;
        cinfo.input_components = components;
        cinfo.in_color_space = components == 3 ? JCS_EXT_BGR : JCS_GRAYSCALE;
        // Needs in_color_space to be set already, since the defaults are derived from it; the
        // quality call must follow, or the defaults would replace its tables.
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, kQuality, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        for (int i = 0; i < kHeight; ++i)
            rows[i] = const_cast<JSAMPROW>(page.data() + size_t(kHeight - 1 - i) * stride);
        // libjpeg may take fewer lines than offered, so each call resumes at next_scanline.
        while (cinfo.next_scanline < cinfo.image_height)
            jpeg_write_scanlines(&cinfo, rows.data() + cinfo.next_scanline,
                                 cinfo.image_height - cinfo.next_scanline);
        jpeg_finish_compress(&cinfo);
        benchmark::DoNotOptimize(out);
    }
    jpeg_destroy_compress(&cinfo);
    st.counters["bytes"] = double(size);
}

void JpegGrey_ours(benchmark::State& st) {
    compressOurs(st, 1);
}
void JpegGrey_reference(benchmark::State& st) {
    compressDirect(st, 1);
}
void JpegBgr_ours(benchmark::State& st) {
    compressOurs(st, 3);
}
void JpegBgr_reference(benchmark::State& st) {
    compressDirect(st, 3);
}

// The grey page as a file in the temporary folder, for the decoding pair.
const std::string& pageFile() {
    static const std::string path = [] {
        JpegCompressor* c = jpegCompressorCreate();
        jpegSetQuality(c, kQuality);
        jpegCompressRows(c, greyPage().data(), kWidth, kHeight);
        const uint8_t* data = nullptr;
        size_t size = 0;
        jpegGetOutput(c, &data, &size);
        // An unset or empty TMPDIR falls back to /tmp, and the process id keeps simultaneous runs
        // from sharing a file.
        const char* t = std::getenv("TMPDIR");
        std::string p =
            std::string(t && *t ? t : "/tmp") + "/imaging_bench_" + std::to_string(getpid()) + ".jpg";
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        // Freed only after the write, because data was obtained from this compressor.
        jpegCompressorFree(c);
        std::atexit([] { std::remove(pageFile().c_str()); });
        return p;
    }();
    return path;
}

void JpegDecode_ours(benchmark::State& st) {
    JpegReader* r = jpegReaderCreate();
    uint8_t* px = nullptr;
    for (auto _ : st) {
        px = jpegDecodeFile(r, pageFile().c_str(), 1);
        benchmark::DoNotOptimize(px);
        // A null result leaves before Lfree; the error is reported after the reader is freed.
        if (!px) break;
        Lfree(px);
    }
    jpegReaderFree(r);
    if (!px) st.SkipWithError("decoding failed");
}

void JpegDecode_reference(benchmark::State& st) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    for (auto _ : st) {
        FILE* f = std::fopen(pageFile().c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        const long n = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        std::vector<uint8_t> file(static_cast<size_t>(n));
        const size_t got = std::fread(file.data(), 1, file.size(), f);
        std::fclose(f);
        jpeg_mem_src(&cinfo, file.data(), got);
        jpeg_read_header(&cinfo, TRUE);
        // Must come between reading the header, which picks a default output colour space, and
        // starting decompression, which fixes it.
        cinfo.out_color_space = JCS_GRAYSCALE;
        jpeg_start_decompress(&cinfo);
        const size_t w = cinfo.output_width, h = cinfo.output_height;
        auto* px = static_cast<uint8_t*>(std::malloc(w * h));
        // Fills the buffer from its end: the first decoded line goes to offset (h - 1) * w, the
        // last to 0.
        while (cinfo.output_scanline < h) {
            JSAMPROW row = px + (h - 1 - cinfo.output_scanline) * w;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        benchmark::DoNotOptimize(px);
        std::free(px);
    }
    jpeg_destroy_decompress(&cinfo);
}

} // namespace

BENCHMARK(JpegGrey_ours)->Name("JpegGrey/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(JpegGrey_reference)->Name("JpegGrey/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(JpegBgr_ours)->Name("JpegBgr/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(JpegBgr_reference)->Name("JpegBgr/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(JpegDecode_ours)->Name("JpegDecode/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(JpegDecode_reference)->Name("JpegDecode/reference")->Unit(benchmark::kMicrosecond);
