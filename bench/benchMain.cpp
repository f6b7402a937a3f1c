// Runs the benchmarks and prints, for every pair "<case>/ours" and "<case>/reference", the ratio of the
// times per iteration (below 1: ours is faster).
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // One time per benchmark: the median of repetitions when there are any, else the single run.
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians_[r.run_name.str()] = r.GetAdjustedRealTime();
            else if (r.run_type == Run::RT_Iteration)
                times_[r.run_name.str()] = r.GetAdjustedRealTime();
        }
        for (const auto& [name, t] : medians_)
            times_[name] = t;
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatios() const {
        std::printf("\n%-32s %14s %14s %8s\n", "case", "ours", "reference", "ratio");
        for (const auto& [name, ours] : times_) {
            const auto slash = name.rfind("/ours");
            if (slash == std::string::npos) continue;
            const std::string base = name.substr(0, slash);
            std::string rest = name.substr(slash + 5);
            const auto ref = times_.find(base + "/reference" + rest);
            if (ref == times_.end()) continue;
            std::printf("%-32s %14.1f %14.1f %8.2f\n", (base + rest).c_str(), ours, ref->second,
                        ours / ref->second);
        }
        std::printf("(times per iteration in the benchmark's unit; ratio = ours / reference)\n");
    }

  private:
    std::map<std::string, double> times_;
    std::map<std::string, double> medians_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
