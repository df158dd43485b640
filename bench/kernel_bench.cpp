// Single-thread speed of the lane engine against the scalar reference and
// against the ceiling of its own arithmetic, in million iterations per second.
// The machines are shared and noisy, so the ratios, measured in the same run,
// are the figures to read: every benchmark runs five times, the repetitions of
// all of them interleaved at random, and the best of each is kept, since load
// from elsewhere only ever makes a run slower.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "workloads.h"
#include "kernel.h"

namespace {

constexpr int64_t ceilingGroups = 4000000;

void setRate(benchmark::State& state, uint64_t iterations) {
    state.counters["Miter/s"] =
        benchmark::Counter(static_cast<double>(iterations) * 1e-6 * state.iterations(), benchmark::Counter::kIsRate);
}

// One measured function per benchmark: a view's, or a whole pass's.
template <uint64_t (*work)(int)>
void viewBench(benchmark::State& state) {
    uint64_t iterations = 0;
    for (auto _ : state) benchmark::DoNotOptimize(iterations = work(static_cast<int>(state.range(0))));
    setRate(state, iterations);
}

template <uint64_t (*work)()>
void passBench(benchmark::State& state) {
    uint64_t iterations = 0;
    for (auto _ : state) benchmark::DoNotOptimize(iterations = work());
    setRate(state, iterations);
}

void ceilingBench(benchmark::State& state) {
    uint64_t iterations = 0;
    for (auto _ : state) benchmark::DoNotOptimize(iterations = ceilingLoop(ceilingGroups));
    if (iterations == 0) state.SkipWithError("a ceiling point escaped");
    setRate(state, iterations);
}

double best(const std::vector<double>& values) {
    double top = 0;
    for (double v : values) top = v > top ? v : top;
    return top;
}

#define KERNEL_BENCHMARK(function, name) \
    BENCHMARK(function)->Name(name)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics("best", best)

KERNEL_BENCHMARK(viewBench<engineView>, "engine/view")->DenseRange(0, viewCount - 1);
KERNEL_BENCHMARK(viewBench<scalarView>, "scalar/view")->DenseRange(0, viewCount - 1);
KERNEL_BENCHMARK(passBench<enginePass>, "engine/pass");
KERNEL_BENCHMARK(passBench<scalarPass>, "scalar/pass");
KERNEL_BENCHMARK(ceilingBench, "ceiling");

// Keeps each run's rate so that the ratios can be printed after the table.
class RateReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> rate;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "best") continue;
            auto counter = run.counters.find("Miter/s");
            const std::string& args = run.run_name.args;
            if (counter != run.counters.end())
                rate[run.run_name.function_name + (args.empty() ? "" : "/" + args)] = counter->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void printRatio(const RateReporter& r, const char* label, const std::string& a, const std::string& b) {
    auto x = r.rate.find(a), y = r.rate.find(b);
    if (x == r.rate.end() || y == r.rate.end() || y->second == 0) return;
    std::printf("%-34s %8.1f / %8.1f Miter/s = %.3f\n", label, x->second, y->second, x->second / y->second);
}

}  // namespace

int main(int argc, char** argv) {
    // Interleaved repetitions and their aggregates unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {interleave, aggregatesOnly});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    for (int v = viewCount - 1; v >= 0; --v) {
        const std::string view = "/" + std::to_string(v);
        const std::string label = "view " + std::to_string(v) + " engine / scalar";
        printRatio(reporter, label.c_str(), "engine/view" + view, "scalar/view" + view);
    }
    printRatio(reporter, "pass engine / scalar (target 5)", "engine/pass", "scalar/pass");
    printRatio(reporter, "pass engine / ceiling (target 0.85)", "engine/pass", "ceiling");
    printRatio(reporter, "ceiling / scalar", "ceiling", "scalar/pass");
    benchmark::Shutdown();
}
