// One 200-dpi side (854 x 1400 scan lines) through the hot paths of its imaging: shading correction of
// the received lines, placement into the upright picture, the edge searches and the rotation, each and
// all together against a plain memcpy of the same bytes.
#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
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

struct Side {
    std::vector<uint8_t> lines = std::vector<uint8_t>(kSideBytes); // received scan lines
    std::vector<uint8_t> turned = std::vector<uint8_t>(kSideBytes);
    SideRecord* record = nullptr;

    Side() {
        std::mt19937 rng(1);
        for (size_t i = 0; i < kSideBytes; ++i)
            lines[i] = uint8_t(60 + rng() % 140);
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
    void place() {
        computeSideOffsets(record);
        record->complete = 0;
        const uint32_t block = uint32_t(record->transferBlock);
        for (size_t at = 0; at < kSideBytes && !record->complete; at += block)
            record->placement(record, lines.data() + at, uint32_t(std::min<size_t>(block, kSideBytes - at)));
    }
    int search() {
        const int64_t bytes = int64_t(kSideBytes);
        int s = findDocStart(lines.data(), kColumnBytes, bytes, 205, 200);
        int e = findDocEnd(lines.data() + bytes - 1, kColumnBytes, bytes - kColumnBytes * 32, 205, 200);
        int t = findDoc2(record->placementBuffer + bytes - 1, kLines, bytes, 50);
        return s + e + t;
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
        benchmark::DoNotOptimize(s.search());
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
    for (auto _ : st)
        benchmark::DoNotOptimize(s.search());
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
