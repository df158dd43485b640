// Single-thread speed of the lane engine against the scalar reference, the
// ceiling of its own group loop and the register-only loop of its arithmetic,
// in million iterations per second; and where the engine's time goes.
// The machines are shared and noisy, so the ratios, measured in the same run,
// are the figures to read: every benchmark runs five times (more with
// --benchmark_repetitions=N), the repetitions of all of them interleaved at
// random, and the best of each is kept, since load from elsewhere only ever
// makes a run slower.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine_gate.h"
#include "kernel.h"
#include "lane_feed.h"
#include "wide_loops.h"
#include "workloads.h"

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

template <uint64_t (*loop)(int64_t)>
void loopBench(benchmark::State& state) {
    uint64_t iterations = 0;
    for (auto _ : state) benchmark::DoNotOptimize(iterations = loop(ceilingGroups));
    if (iterations == 0) state.SkipWithError("a point of the loop escaped");
    setRate(state, iterations);
}

// A pass in segments of state.range(0) columns.
void segmentedBench(benchmark::State& state) {
    uint64_t iterations = 0;
    for (auto _ : state) benchmark::DoNotOptimize(iterations = engineSegmentedPass(static_cast<int>(state.range(0))));
    setRate(state, iterations);
}

// One claim of a work unit: an atomic add on a counter all threads share.
std::atomic<int32_t> claimCounter{0};
void claimBench(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(claimCounter.fetch_add(1));
    state.counters["claim/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The tail alone on one pass's hand-overs; its rate is passes per second.
void tailBench(benchmark::State& state) {
    profilePass();
    for (auto _ : state) benchmark::DoNotOptimize(tailPass());
    state.counters["pass/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

double best(const std::vector<double>& values) {
    double top = 0;
    for (double v : values) top = v > top ? v : top;
    return top;
}

#define KERNEL_BENCHMARK(function, name) \
    BENCHMARK(function)->Name(name)->Unit(benchmark::kMillisecond)->ComputeStatistics("best", best)

KERNEL_BENCHMARK(viewBench<engineView>, "engine/view")->DenseRange(0, viewCount - 1);
KERNEL_BENCHMARK(viewBench<scalarView>, "scalar/view")->DenseRange(0, viewCount - 1);
KERNEL_BENCHMARK(passBench<enginePass>, "engine/pass");
KERNEL_BENCHMARK(passBench<scalarPass>, "scalar/pass");
KERNEL_BENCHMARK(loopBench<ceilingLoop>, "ceiling");
KERNEL_BENCHMARK(loopBench<registerLoop>, "registers");
KERNEL_BENCHMARK(tailBench, "tail/pass");
KERNEL_BENCHMARK(segmentedBench, "engine/segments")->Arg(6)->Arg(12)->Arg(25)->Arg(50)->Arg(100)->Arg(200)->Arg(600);
// Claims by one thread, and by every processor at once (the rate counts the
// claims of all threads).
BENCHMARK(claimBench)->Name("claim")->Threads(1)->Threads(static_cast<int>(std::thread::hardware_concurrency()))
    ->UseRealTime()->ComputeStatistics("best", best);

// The wide engines this machine has, side by side with the six-lane engine:
// a pass through each at every chain count, and the register-only loop of
// each width at every chain count ("avx512/pass/4", "avx512/registers/4").
struct WideBench {
    LaneEngine engine;
    const char* name;
    uint64_t (*registers)(int64_t, int);
    int chains;  // the program's
};
const WideBench wideBenches[] = {{LaneEngine::avx2, "avx2", registerLoopAvx2, avx2Chains},
                                 {LaneEngine::avx512, "avx512", registerLoopAvx512, avx512Chains}};
const int wideChains[] = {2, 3, 4, 6, 8};

// "engine/what/chains", the name a wide benchmark is registered and found by.
std::string wideName(const char* engine, const char* what, int chains) {
    char name[64];
    std::snprintf(name, sizeof name, "%s/%s/%d", engine, what, chains);
    return name;
}

void registerWideBenchmarks() {
    const uint32_t here = enginesAllowed(processorFeatures());
    for (const WideBench& w : wideBenches) {
        if (!engineAllowed(here, w.engine)) {
            std::printf("this machine has no %s engine: not measured\n", w.name);
            continue;
        }
        for (int chains : wideChains) {
            benchmark::RegisterBenchmark(wideName(w.name, "pass", chains).c_str(),
                                         [w, chains](benchmark::State& state) {
                                             uint64_t iterations = 0;
                                             for (auto _ : state)
                                                 benchmark::DoNotOptimize(iterations = widePass(w.engine, chains));
                                             setRate(state, iterations);
                                         })
                ->Unit(benchmark::kMillisecond)->ComputeStatistics("best", best);
            benchmark::RegisterBenchmark(wideName(w.name, "registers", chains).c_str(),
                                         [w, chains](benchmark::State& state) {
                                             uint64_t iterations = 0;
                                             for (auto _ : state)
                                                 benchmark::DoNotOptimize(iterations = w.registers(ceilingGroups / 4, chains));
                                             if (iterations == 0) state.SkipWithError("a point of the loop escaped");
                                             setRate(state, iterations);
                                         })
                ->Unit(benchmark::kMillisecond)->ComputeStatistics("best", best);
        }
    }
}

// Keeps each run's rate so that the ratios can be printed after the table.
class RateReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> rate;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "best") continue;
            const std::string& args = run.run_name.args;
            for (const char* name : {"Miter/s", "pass/s", "claim/s"}) {
                auto counter = run.counters.find(name);
                if (counter != run.counters.end())
                    rate[run.run_name.function_name + (args.empty() ? "" : "/" + args) +
                         (run.threads > 1 ? "/threads:" + std::to_string(run.threads) : "")] = counter->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void printRatio(const RateReporter& r, const char* label, const std::string& a, const std::string& b) {
    auto x = r.rate.find(a), y = r.rate.find(b);
    if (x == r.rate.end() || y == r.rate.end() || y->second == 0) return;
    std::printf("%-34s %8.1f / %8.1f Miter/s = %.3f\n", label, x->second, y->second, x->second / y->second);
}

double found(const RateReporter& r, const std::string& name) {
    auto x = r.rate.find(name);
    return x == r.rate.end() ? 0 : x->second;
}

// The engine's time per pass split into its group loop at the register-only
// loop's speed, what the group loop's snapshot stores and tests add (the
// ceiling's speed against the register-only loop's), the tail as measured
// alone, and the rest: the escape and refill handling (and the row set-up),
// shared out over the pixels the engine finished.
void printBreakdown(const RateReporter& r) {
    const double engine = found(r, "engine/pass"), registers = found(r, "registers"), ceiling = found(r, "ceiling"),
                 tail = found(r, "tail/pass");
    if (engine == 0 || registers == 0 || ceiling == 0 || tail == 0) return;
    const PassProfile p = profilePass();
    const double engineMs = static_cast<double>(p.iterations) / engine * 1e-3;
    const double arithmeticMs = static_cast<double>(p.laneIterations) / registers * 1e-3;
    const double groupsMs = static_cast<double>(p.laneIterations) / ceiling * 1e-3;
    const double tailMs = 1e3 / tail;
    const double restMs = engineMs - groupsMs - tailMs;
    const double perPixelNs = restMs * 1e6 / static_cast<double>(p.engineFinished);
    std::printf("\npass profile: %.1f M iterations; the group loop computes %.1f M lane-iterations; %llu pixels "
                "finished by the engine, %llu by the tail\n",
                p.iterations * 1e-6, p.laneIterations * 1e-6, static_cast<unsigned long long>(p.engineFinished),
                static_cast<unsigned long long>(p.tailLanes));
    const auto share = [engineMs](double ms) { return 100 * ms / engineMs; };
    std::printf("engine %.1f ms per pass: arithmetic at register-loop speed %.1f ms (%.1f%%), group loop's stores"
                " and tests %.1f ms (%.1f%%), tail %.1f ms (%.1f%%), handling and row set-up %.1f ms (%.1f%%)\n",
                engineMs, arithmeticMs, share(arithmeticMs), groupsMs - arithmeticMs, share(groupsMs - arithmeticMs),
                tailMs, share(tailMs), restMs, share(restMs));
    std::printf("handling per pixel the engine finished: %.1f ns, the time of %.0f register-loop iterations\n",
                perPixelNs, perPixelNs * 1e-3 * registers);
}

// What a work unit costs besides its pixels: the set-up and tail of a
// segment, from a pass in segments against the same pass in whole rows, and
// a claim, alone and with every processor claiming.
void printUnitCosts(const RateReporter& r) {
    const double rows = found(r, "engine/segments/600");
    if (rows == 0) return;
    const double passIterations = static_cast<double>(profilePass().iterations);
    const double rowsSeconds = passIterations / (rows * 1e6);
    for (int width : {6, 12, 25, 50, 100, 200}) {
        std::string name = "engine/segments/";
        name += std::to_string(width);
        const double rate = found(r, name);
        if (rate == 0) continue;
        const double extra = viewCount * viewSize * (viewSize / width - 1.0);
        std::printf("segments of %3d columns: %.1f Miter/s, %.1f ns more per segment than whole rows\n", width, rate,
                    (passIterations / (rate * 1e6) - rowsSeconds) * 1e9 / extra);
    }
    for (const auto& [name, rate] : r.rate)
        if (name.rfind("claim", 0) == 0 && rate > 0)
            std::printf("%s: %.1f ns of the counter per claim\n", name.c_str(), 1e9 / rate);
}

// Each wide engine against the six-lane engine and against its own width's
// register-only loop with as many chains, at each chain count.
void printWide(const RateReporter& r) {
    for (const WideBench& w : wideBenches) {
        for (int chains : wideChains) {
            const std::string pass = wideName(w.name, "pass", chains);
            if (found(r, pass) == 0) continue;
            char label[96];
            std::snprintf(label, sizeof label, "%s, %d chains%s / six-lane", w.name, chains,
                          chains == w.chains ? " (the program's)" : "");
            printRatio(r, label, pass, "engine/pass");
            std::snprintf(label, sizeof label, "%s, %d chains%s / registers", w.name, chains,
                          chains == w.chains ? " (the program's)" : "");
            printRatio(r, label, pass, wideName(w.name, "registers", chains));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Interleaved repetitions and their aggregates unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
    char repetitions[] = "--benchmark_repetitions=5";
    args.insert(args.begin() + 1, {interleave, aggregatesOnly, repetitions});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    registerWideBenchmarks();
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    for (int v = viewCount - 1; v >= 0; --v) {
        const std::string view = "/" + std::to_string(v);
        const std::string label = "view " + std::to_string(v) + " engine / scalar";
        printRatio(reporter, label.c_str(), "engine/view" + view, "scalar/view" + view);
    }
    printRatio(reporter, "pass engine / scalar (target 5)", "engine/pass", "scalar/pass");
    printRatio(reporter, "pass engine / ceiling", "engine/pass", "ceiling");
    printRatio(reporter, "pass engine / registers (target 0.87)", "engine/pass", "registers");
    printRatio(reporter, "ceiling / registers", "ceiling", "registers");
    printRatio(reporter, "ceiling / scalar", "ceiling", "scalar/pass");
    printBreakdown(reporter);
    printUnitCosts(reporter);
    printWide(reporter);
    benchmark::Shutdown();
}
