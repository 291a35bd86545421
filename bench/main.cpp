// Every benchmarked case and its hand-written equivalent run side by side,
// their repetitions interleaved in random order, and one table of the ratios
// of their fastest repetitions is printed. The instructions of the same
// cases are counted by instructions.cpp.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/cases.h"

namespace {

using canio::bench::bench_case;
using canio::bench::cases;

// Collects the time of every repetition of every benchmark.
class ratio_reporter : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times_[run.run_name.function_name].push_back(run.GetAdjustedCPUTime());
    }
    // The fastest repetition: on a shared machine other work only ever adds
    // time, so the minimum is the steadiest estimate of a call's own cost.
    double fastest(const std::string& name) const {
        auto it = times_.find(name);
        if (it == times_.end() || it->second.empty()) return 0;
        return *std::min_element(it->second.begin(), it->second.end());
    }

private:
    std::map<std::string, std::vector<double>> times_;
};

std::string export_name(const bench_case& c) { return std::string(c.family) + "/" + c.label; }
std::string bare_name(const bench_case& c) { return export_name(c) + "/bare"; }

int run_benchmarks(int argc, char** argv) {
    // Defaults for a side-by-side run; the command line may override them.
    std::vector<std::string> args = {argv[0], "--benchmark_repetitions=15",
                                     "--benchmark_enable_random_interleaving=true", "--benchmark_min_time=0.03"};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    std::vector<char*> pointers;
    for (auto& a : args) pointers.push_back(a.data());
    int count = static_cast<int>(pointers.size());
    benchmark::Initialize(&count, pointers.data());

    for (const bench_case& c : cases()) {
        if (!c.bare) continue;
        benchmark::RegisterBenchmark(export_name(c).c_str(), [&c](benchmark::State& state) {
            c.setup();
            for (auto _ : state) c.call();
        });
        benchmark::RegisterBenchmark(bare_name(c).c_str(), [&c](benchmark::State& state) {
            c.setup();
            for (auto _ : state) c.bare();
        });
    }
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("%-22s %-58s %10s %10s %7s %7s\n", "family", "export", "export ns", "bare ns", "ratio", "target");
    int missed = 0;
    for (const bench_case& c : cases()) {
        if (!c.bare) continue;
        const double t = reporter.fastest(export_name(c)), b = reporter.fastest(bare_name(c));
        if (t == 0 || b == 0) continue;
        const double ratio = t / b;
        const bool miss = c.target > 0 && ratio > c.target;
        missed += miss;
        char target[16] = "-";
        if (c.target > 0) std::snprintf(target, sizeof target, "%.2f", c.target);
        std::printf("%-22s %-58s %10.1f %10.1f %7.3f %7s%s\n", c.family, c.label, t, b, ratio, target,
                    miss ? "  over" : "");
    }
    std::printf("%d of the time targets missed; the noise row is what two identical callers differ by\n", missed);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run_benchmarks(argc, argv); }
