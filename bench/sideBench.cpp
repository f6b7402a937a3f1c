// One 200-dpi side (854 x 1400 scan lines) through the hot paths of its imaging: shading correction of
// the received lines, placement into the upright picture, the edge searches and the rotation, each and
// all together against a plain memcpy of the same bytes. The side holds a document on the dark track,
// with track before it, after it and above it, so that every edge search walks to its edge.
#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "allocator.h"
#include "cameraGains.h"
#include "deviceInfo.h"
#include "edgeSearch.h"
#include "previewRotation.h"
#include "shadingCorrection.h"
#include "sideGeometry.h"

namespace {

constexpr int kColumnBytes = 854, kLines = 1400;
constexpr size_t kSideBytes = size_t(kColumnBytes) * kLines;
// The document: scan lines kFirstLine to kLastLine, pixels below kDocumentPixels; the rest is track.
constexpr int kFirstLine = 137, kLastLine = 1262, kDocumentPixels = 611;
constexpr int kStartThreshold = 205; // held cut threshold along the track (darkness at least this: track)
constexpr int kAcrossLevel = 50;     // brightness at most this: track above the document

struct Side {
    std::vector<uint8_t> original = std::vector<uint8_t>(kSideBytes); // received scan lines
    std::vector<uint8_t> lines;                                       // the same, worked on in place
    std::vector<uint8_t> turned = std::vector<uint8_t>(kSideBytes);
    SideRecord* record = nullptr;

    Side() {
        // Darkness values: the track near black, the paper light with darker print.
        std::mt19937 rng(1);
        for (int line = 0; line < kLines; ++line)
            for (int px = 0; px < kColumnBytes; ++px) {
                const bool paper = line >= kFirstLine && line <= kLastLine && px < kDocumentPixels;
                int v = paper ? 25 + int(rng() % 30) : 232 + int(rng() % 20);
                if (paper && (line / 11 + px / 17) % 9 == 0) v = 150 + int(rng() % 80);
                original[size_t(line) * kColumnBytes + size_t(px)] = uint8_t(v);
            }
        lines = original;
        deviceInfo().capabilities = kCapabilityOcrCamera;
        for (int row = 0; row < kGainRows; ++row)
            for (int i = 0; i < kCameraPixels; ++i)
                KFactorTable[row][i] = row < 6 ? 1400 + i % 100 : 18 + i % 5;
        record = allocSideRecord();
        record->columnBytes = kColumnBytes;
        record->columnHeight = kColumnBytes;
        record->maximumLines = kLines;
        record->transferLines = kLines;
        record->flip = 1;
        record->placementMode = 1;
        record->mainDescriptor.ResolutionX = 200;
        record->mainDescriptor.SideCode = 1;
        record->placementBufferSize = int32_t(kSideBytes);
        record->placementBuffer = static_cast<uint8_t*>(Lmalloc(kSideBytes));
        setupSideGeometry(record);
    }

    void shade() { shadingCorrect(record, lines.data(), uint32_t(kSideBytes), 0, 0); }
    // In the blocks the transfer posts.
    void place(const std::vector<uint8_t>& from) {
        computeSideOffsets(record);
        record->complete = 0;
        const uint32_t block = uint32_t(record->transferBlock);
        for (size_t at = 0; at < kSideBytes && !record->complete; at += block)
            record->placement(record, from.data() + at, uint32_t(std::min<size_t>(block, kSideBytes - at)));
    }
    void place() { place(lines); }
    // The three searches of a cut side: where the document starts and ends along the track, and the
    // track rows above it in the placed picture.
    struct Edges {
        int start, end, above;
    };
    Edges search() {
        const int64_t bytes = int64_t(kSideBytes);
        return {findDocStart(original.data(), kColumnBytes, bytes, kStartThreshold, 200),
                findDocEnd(original.data() + bytes - 1, kColumnBytes, bytes - kColumnBytes * 32,
                           kStartThreshold, 200),
                findDoc2(record->placementBuffer + bytes - 1, kLines, bytes, kAcrossLevel)};
    }
    void rotate() { rotate90(kColumnBytes, kLines, lines.data(), turned.data(), 0); }
};

Side& side() {
    static Side s;
    return s;
}

void Side_ours(benchmark::State& st) {
    Side& s = side();
    for (auto _ : st) {
        s.shade();
        s.place();
        benchmark::DoNotOptimize(s.search().start);
        s.rotate();
        benchmark::DoNotOptimize(s.turned.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(kSideBytes));
}

void Shading_ours(benchmark::State& st) {
    Side& s = side();
    for (auto _ : st) {
        s.shade();
        benchmark::DoNotOptimize(s.lines.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(kSideBytes));
}

void Placement_ours(benchmark::State& st) {
    Side& s = side();
    for (auto _ : st) {
        s.place();
        benchmark::DoNotOptimize(s.record->placementBuffer);
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(kSideBytes));
}

void EdgeSearch_ours(benchmark::State& st) {
    Side& s = side();
    s.place(s.original); // the picture the search across the track looks at
    Side::Edges e{};
    for (auto _ : st) {
        e = s.search();
        benchmark::DoNotOptimize(e);
    }
    // Each search walked to its edge: the lines before and after the document, the rows above it.
    if (e.start < kFirstLine - 4 || e.start > kFirstLine || e.end < kLines - kLastLine - 5 ||
        e.end > kLines - kLastLine || e.above < kColumnBytes - kDocumentPixels - 12 ||
        e.above > kColumnBytes - kDocumentPixels)
        st.SkipWithError(("the edges were not found: " + std::to_string(e.start) + ", " +
                          std::to_string(e.end) + ", " + std::to_string(e.above))
                             .c_str());
    st.counters["start"] = e.start;
    st.counters["end"] = e.end;
    st.counters["above"] = e.above;
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(kSideBytes));
}

void Rotation_ours(benchmark::State& st) {
    Side& s = side();
    for (auto _ : st) {
        s.rotate();
        benchmark::DoNotOptimize(s.turned.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(kSideBytes));
}

// The reference of every case: one plain copy of the side's bytes.
void copyReference(benchmark::State& st) {
    Side& s = side();
    for (auto _ : st) {
        std::memcpy(s.turned.data(), s.lines.data(), kSideBytes);
        benchmark::DoNotOptimize(s.turned.data());
    }
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(kSideBytes));
}

} // namespace

BENCHMARK(Side_ours)->Name("Side/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(copyReference)->Name("Side/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(Shading_ours)->Name("Shading/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(copyReference)->Name("Shading/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(Placement_ours)->Name("Placement/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(copyReference)->Name("Placement/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(EdgeSearch_ours)->Name("EdgeSearch/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(copyReference)->Name("EdgeSearch/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(Rotation_ours)->Name("Rotation/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(copyReference)->Name("Rotation/reference")->Unit(benchmark::kMicrosecond);
