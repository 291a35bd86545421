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
std::string traced_name(const bench_case& c) { return export_name(c) + "/traced"; }

// The cases whose traced calls are timed: single requests of every size of
// buffer, an export of two requests, and the open and close of an instance.
bool traced_case(const bench_case& c) {
    static const char* const labels[] = {"canio_set_bitrate", "canio_get_chip_param", "canio_read_clock",
                                         "canio_get_card_info_2", "canio_set_app_name", "canio_set_acceptance: 2 requests",
                                         "canio_open_channel + canio_close_channel",
                                         "canio_script_set_envvar, 8 bytes of a 4108-byte request"};
    return std::any_of(std::begin(labels), std::end(labels), [&](const char* l) { return std::string(l) == c.label; });
}

// The tracer's own work per call is the traced call's time less the
// untraced one's, with the tracer making every line and writing none.
constexpr double tracer_target_ns = 1000;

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
        if (!traced_case(c)) continue;
        benchmark::RegisterBenchmark(traced_name(c).c_str(), [&c](benchmark::State& state) {
            c.setup();
            canio::trace::start_discarding();
            for (auto _ : state) c.call();
            canio::trace::stop();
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

    std::printf("\nThe tracer's own work per traced call: the traced call's time less the untraced one's, the\n"
                "tracer making every line (a ~500-byte block a request) and writing none\n");
    std::printf("%-58s %10s %10s %12s %7s\n", "export", "export ns", "traced ns", "tracer ns", "target");
    int tracer_missed = 0;
    for (const bench_case& c : cases()) {
        if (!c.bare || !traced_case(c)) continue;
        const double t = reporter.fastest(export_name(c)), traced = reporter.fastest(traced_name(c));
        if (t == 0 || traced == 0) continue;
        const bool miss = traced - t > tracer_target_ns;
        tracer_missed += miss;
        std::printf("%-58s %10.1f %10.1f %12.1f %7.0f%s\n", c.label, t, traced, traced - t, tracer_target_ns,
                    miss ? "  over" : "");
    }
    std::printf("%d of the tracer's targets missed\n", tracer_missed);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return run_benchmarks(argc, argv); }
