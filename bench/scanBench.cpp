// The main job of a counter, whole: cqscan through the front library on a simulator with no added latency,
// a grey JPEG main image and a G4 second image of both sides of every document of the sample batch.
//
//   Cqscan/<n>           cqscan from its start to its exit on n documents, against a 300-per-minute feeder
//                        taking the same documents (ratio 0.1: ten times the feeder, 50 documents a second;
//                        for five documents the aim is half the feeder's second, 0.5 s)
//   SimulatorBatch       the tenth of ten 1,000-document batches that one simulator serves in a row, against
//                        the first (the aim: within 10 %), with the simulator's resident memory after the
//                        first and the tenth batch
#include "benchPrograms.h"

#include "cqsim/sampleBatch.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr double kFeederPerSecond = 300.0 / 60;

// No added latency, and pockets that take a whole batch.
std::string counterScanner() {
    return std::string(bench::kNoLatency) + "[Device]\nPocketLimit0=5000\nPocketLimit1=5000\n";
}

std::vector<std::string> counterImages(const bench::SimProcess& sim) {
    return {"--images", sim.root() + "/images", "--format", "jpeg", "--second", "g4"};
}

void BM_Cqscan(benchmark::State& state) {
    const int documents = int(state.range(0));
    for (auto _ : state) {
        bench::SimProcess sim(counterScanner(), cqsim::sampleBatch(documents));
        if (!sim.ready()) return state.SkipWithError("the simulator did not start");
        double seconds = 0;
        if (bench::runCqscan(sim, counterImages(sim), seconds) != 0) return state.SkipWithError("cqscan failed");
        state.SetIterationTime(seconds);
        state.counters["documents_per_s"] = documents / seconds;
    }
}

void BM_Feeder(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(double(state.range(0)) / kFeederPerSecond);
}

BENCHMARK(BM_Cqscan)->Name("Cqscan/ours")->Arg(5)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Feeder)->Name("Cqscan/reference")->Arg(5)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cqscan)->Name("Cqscan/ours")->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Feeder)->Name("Cqscan/reference")->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Ten batches of 1,000 documents in a row on one simulator: the feeder refilled and the pockets emptied
// between them, as at a counter.
struct TenBatches {
    std::vector<double> seconds;
    std::vector<long> residentKB;
    std::string error;
};

const TenBatches& tenBatches() {
    static const TenBatches result = [] {
        TenBatches r;
        bench::SimProcess sim(counterScanner(), "[Stack]\nCount=0\n");
        if (!sim.ready()) return r.error = "the simulator did not start", r;
        const std::string stack = sim.root() + "/batch.ini";
        std::ofstream(stack) << cqsim::sampleBatch(1000);
        for (int batch = 1; batch <= 10; ++batch) {
            for (const std::string& verb : std::vector<std::string>{"empty-pocket 0", "empty-pocket 1", "load-stack " + stack})
                if (sim.ctl(verb).rfind("OK", 0) != 0) return r.error = "cqsim ctl " + verb + " failed", r;
            double seconds = 0;
            if (bench::runCqscan(sim, counterImages(sim), seconds) != 0) return r.error = "cqscan failed", r;
            r.seconds.push_back(seconds);
            r.residentKB.push_back(sim.residentKB());
            std::fprintf(stderr, "batch %2d: %6.2f s, %6.1f documents/s, simulator %ld kB\n", batch, seconds,
                         1000 / seconds, r.residentKB.back());
        }
        return r;
    }();
    return result;
}

void BM_SimulatorBatch(benchmark::State& state, int index) {
    const TenBatches& r = tenBatches();
    if (!r.error.empty()) return state.SkipWithError(r.error.c_str());
    for (auto _ : state) state.SetIterationTime(r.seconds[size_t(index)]);
    state.counters["documents_per_s"] = 1000 / r.seconds[size_t(index)];
    state.counters["simulator_kB"] = double(r.residentKB[size_t(index)]);
    state.counters["simulator_kB_first"] = double(r.residentKB.front());
}

BENCHMARK_CAPTURE(BM_SimulatorBatch, tenth, 9)->Name("SimulatorBatch/ours")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SimulatorBatch, first, 0)->Name("SimulatorBatch/reference")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
