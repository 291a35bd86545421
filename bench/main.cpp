// Every benchmarked case and its hand-written equivalent run side by side,
// their repetitions interleaved in random order, and one table of the ratios
// of their fastest repetitions is printed. The instructions of the same
// cases are counted by instructions.cpp.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/cases.h"
#include "tracer/trace.h"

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
std::string discarding_name(const bench_case& c) { return export_name(c) + "/traced, discarding"; }
std::string file_name(const bench_case& c) { return export_name(c) + "/traced to a file"; }

// The trace file of the traced calls (CANIO_BENCH_TRACE_FILE, else one in
// the working directory), made again for each run of a benchmark so that it
// stays small.
const char* trace_file() {
    const char* name = std::getenv("CANIO_BENCH_TRACE_FILE");
    return name && *name ? name : "canio-bench-trace.jsonl";
}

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
        if (!canio::bench::traced(c)) continue;
        // The trace starts before the set-up, so that it knows the paths of
        // the handles the set-up opens, as a trace from the load does.
        benchmark::RegisterBenchmark(discarding_name(c).c_str(), [&c](benchmark::State& state) {
            canio::trace::start_discarding();
            c.setup();
            for (auto _ : state) c.call();
            canio::trace::stop();
        });
        benchmark::RegisterBenchmark(file_name(c).c_str(), [&c](benchmark::State& state) {
            std::remove(trace_file());
            if (!canio::trace::start(trace_file())) {
                state.SkipWithError("the trace file cannot be opened");
                return;
            }
            c.setup();
            for (auto _ : state) c.call();
            canio::trace::stop();
            std::remove(trace_file());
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

    std::printf("\nA traced call's time over the untraced one's, side by side in this run (their fastest\n"
                "repetitions): the tracer making every line and writing none, and writing each call's lines\n"
                "to a file (%s). The tracer's instructions are the instruction table's 'tracer:' rows.\n",
                trace_file());
    std::printf("%-58s %12s %12s %14s\n", "export", "discarding", "to a file", "file/discard");
    for (const bench_case& c : cases()) {
        if (!c.bare || !canio::bench::traced(c)) continue;
        const double t = reporter.fastest(export_name(c)), discarding = reporter.fastest(discarding_name(c)),
                     to_file = reporter.fastest(file_name(c));
        if (t == 0 || discarding == 0 || to_file == 0) continue;
        std::printf("%-58s %12.2f %12.2f %14.2f\n", c.label, discarding / t, to_file / t, to_file / discarding);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run_benchmarks(argc, argv); }
