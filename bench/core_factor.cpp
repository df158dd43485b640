// The host's own all-core factors: a workload on one processor, then on every
// processor of the process at once, each thread pinned to its own, and all /
// (N x alone): what the machine itself gives on all processors, against which
// the benchmark's parallel efficiency is judged. Two workloads, since a shared
// host can treat them differently: the register-only loop of the kernel
// benchmarks (the six lanes' arithmetic alone), and the engine's own rows with
// nothing shared between the threads (no views, no waits). Threads take the
// workers' real-time level where the process may.
// Usage: core_factor [seconds per measurement, default 0.4]
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "workloads.h"

namespace {

constexpr int maxThreads = 256;
constexpr int64_t groupsPerChunk = 20000;  // a few hundred microseconds

enum class Work { registerLoop, engineRows };

struct Loop {
    pthread_t thread;
    int cpu;
    double rate;  // million iterations per second, up to its last whole chunk
};

Loop loops[maxThreads];
Work work;
std::atomic<bool> go, stop;
std::atomic<int> ready;

double nowSeconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

std::atomic<bool> escaped;  // the loop's points escaped: its figures are no reference

// One chunk of the work: its iterations.
uint64_t chunk(int64_t k) {
    if (work == Work::engineRows) return engineSampledRow(k);
    if (registerLoop(groupsPerChunk) == 0) escaped = true;
    return groupsPerChunk * 24;
}

void* loopMain(void* arg) {
    Loop& loop = *static_cast<Loop*>(arg);
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(loop.cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
    sched_param param = {};
    param.sched_priority = 2;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);  // refused without the privilege
    ready.fetch_add(1);
    while (!go.load()) {
    }
    // Every thread does the same chunks in the same order, alone or not.
    const double start = nowSeconds();
    double end = start;
    uint64_t iterations = 0;
    for (int64_t k = 0; !stop.load(std::memory_order_relaxed); ++k) {
        iterations += chunk(k);
        end = nowSeconds();
    }
    loop.rate = end > start ? static_cast<double>(iterations) * 1e-6 / (end - start) : 0;
    return nullptr;
}

// Million iterations per second of `count` threads on the given processors at
// once; the slowest and fastest thread's in `lowest` and `highest`.
double rateOn(const int* cpus, int count, double seconds, double* lowest, double* highest) {
    go = stop = false;
    ready = 0;
    for (int i = 0; i < count; ++i) {
        loops[i].cpu = cpus[i];
        loops[i].rate = 0;
        pthread_create(&loops[i].thread, nullptr, loopMain, &loops[i]);
    }
    const timespec moment = {0, 1000000};
    while (ready.load() < count) nanosleep(&moment, nullptr);
    go = true;
    timespec pause = {static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
    nanosleep(&pause, nullptr);
    stop = true;
    double rate = 0;
    *lowest = *highest = 0;
    for (int i = 0; i < count; ++i) {
        pthread_join(loops[i].thread, nullptr);
        rate += loops[i].rate;
        if (i == 0 || loops[i].rate < *lowest) *lowest = loops[i].rate;
        if (loops[i].rate > *highest) *highest = loops[i].rate;
    }
    return rate;
}

void measure(Work what, const char* name, const char* factorName, const int* cpus, int count, double seconds) {
    work = what;
    double lowest, highest;
    const double alone = rateOn(cpus, 1, seconds, &lowest, &highest);
    const double all = rateOn(cpus, count, seconds, &lowest, &highest);
    std::printf("%s on 1 processor: %.1f million iterations per second\n", name, alone);
    // The spread shows processors that a shared host gives less than the rest.
    std::printf("%s on %d processors: %.1f million iterations per second (each %.1f to %.1f)\n", name, count, all,
                lowest, highest);
    std::printf("%s: %.4f\n", factorName, all / (count * alone));
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0.4;
    cpu_set_t allowed;
    sched_getaffinity(0, sizeof(allowed), &allowed);
    int cpus[maxThreads];
    int count = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && count < maxThreads; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cpus[count++] = cpu;
    // The main thread starts, times and stops the loops above their level, so a
    // loop on its processor cannot hold it up; it sleeps meanwhile.
    sched_param param = {};
    param.sched_priority = 3;
    sched_setscheduler(0, SCHED_FIFO, &param);
    measure(Work::registerLoop, "register loop", "all-core factor", cpus, count, seconds);
    measure(Work::engineRows, "engine rows", "engine all-core factor", cpus, count, seconds);
    return escaped.load() ? 1 : 0;
}
