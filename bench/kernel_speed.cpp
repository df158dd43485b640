// The kernel benchmark without Google Benchmark, for builds that lack it
// (the 32-bit Windows program, run under Wine): the same work, timed with
// the steady clock. The measurements take turns over several rounds and the
// best of each is kept, since a shared machine only ever makes a run slower.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "workloads.h"
#include "kernel.h"

namespace {

typedef uint64_t (*Work)(int);

constexpr int defaultRounds = 5;

// Million iterations per second of one call of `work(arg)`.
double rate(Work work, int arg) {
    const auto start = std::chrono::steady_clock::now();
    const uint64_t iterations = work(arg);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(iterations) * 1e-6 / seconds;
}

void keepBest(double& best, double value) {
    if (value > best) best = value;
}

uint64_t wholePass(int engine) { return engine ? enginePass() : scalarPass(); }

uint64_t ceiling(int) { return ceilingLoop(20000000); }

uint64_t registers(int) { return registerLoop(20000000); }

}  // namespace

// kernel_speed [--rounds N]: N rounds (1 to 100) instead of 5; one is a quick look.
int main(int argc, char** argv) {
    int rounds = defaultRounds;
    if (argc == 3 && std::strcmp(argv[1], "--rounds") == 0) rounds = std::atoi(argv[2]);
    if ((argc != 1 && argc != 3) || rounds < 1 || rounds > 100) {
        std::fprintf(stderr, "usage: kernel_speed [--rounds N]   (N from 1 to 100, 5 without it)\n");
        return 2;
    }
    double engineRate[viewCount] = {}, scalarRate[viewCount] = {};
    double engine = 0, scalar = 0, top = 0, reference = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int v = viewCount - 1; v >= 0; --v) {
            keepBest(engineRate[v], rate(engineView, v));
            keepBest(scalarRate[v], rate(scalarView, v));
        }
        keepBest(engine, rate(wholePass, 1));
        keepBest(top, rate(ceiling, 0));
        keepBest(reference, rate(registers, 0));
        keepBest(scalar, rate(wholePass, 0));
    }
    for (int v = viewCount - 1; v >= 0; --v)
        std::printf("view %d   engine %8.1f  scalar %8.1f Miter/s  engine / scalar %.3f\n", v, engineRate[v],
                    scalarRate[v], engineRate[v] / scalarRate[v]);
    std::printf("pass     engine %8.1f  scalar %8.1f  ceiling %8.1f  registers %8.1f Miter/s (best of %d)\n", engine,
                scalar, top, reference, rounds);
    std::printf("pass engine / scalar  %.3f (target 5)\n", engine / scalar);
    std::printf("pass engine / ceiling %.3f\n", engine / top);
    std::printf("pass engine / registers %.3f (target 0.87)\n", engine / reference);
    std::printf("ceiling / scalar      %.3f\n", top / scalar);
    return top > 0 && reference > 0 ? 0 : 1;
}
