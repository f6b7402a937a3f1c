// Runs the benchmarks and prints, for every pair "<case>/ours" and "<case>/reference", the ratio of the
// times per iteration (below 1: ours is faster): CPU times, or wall-clock or self-measured times for the
// benchmarks that ask for them.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// The name without the run's options ("/iterations:3", "/real_time", "/manual_time"), so that a case
// timed by the clock pairs with a reference timed by hand.
std::string caseName(std::string name) {
    for (const char* option : {"/real_time", "/manual_time"})
        for (size_t at; (at = name.find(option)) != std::string::npos;) name.erase(at, std::strlen(option));
    for (size_t at; (at = name.find("/iterations:")) != std::string::npos;) {
        const size_t end = name.find('/', at + 1);
        name.erase(at, end == std::string::npos ? std::string::npos : end - at);
    }
    return name;
}

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // One time per benchmark: the median of repetitions when there are any, else the single run. The
        // time is the one the benchmark measures: its thread's CPU time unless it asks for the wall clock
        // or times itself, so that other work on the machine does not move the ratios.
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const double t = r.run_name.time_type.empty() ? r.GetAdjustedCPUTime() : r.GetAdjustedRealTime();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians_[caseName(r.run_name.str())] = t;
            else if (r.run_type == Run::RT_Iteration)
                times_[caseName(r.run_name.str())] = t;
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
