// The host's own all-core factor: the register-only loop of the kernel
// benchmarks (the six lanes' arithmetic alone) on one processor, then on
// every processor of the process at once, each thread pinned to its own.
// Prints both rates and all / (N x alone): what the machine itself gives on
// all processors, against which the benchmark's parallel efficiency is judged. Threads take the workers' real-time level where the process may.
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

struct Loop {
    pthread_t thread;
    int cpu;
    uint64_t groups;
};

Loop loops[maxThreads];
std::atomic<bool> go, stop;
std::atomic<int> ready;

double nowSeconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

std::atomic<bool> escaped;  // the loop's points escaped: its figures are no reference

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
    uint64_t groups = 0;
    while (!stop.load(std::memory_order_relaxed)) {
        if (registerLoop(groupsPerChunk) == 0) escaped = true;
        groups += groupsPerChunk;
    }
    loop.groups = groups;
    return nullptr;
}

// Million iterations per second of `count` loops on the given processors at once.
double rateOn(const int* cpus, int count, double seconds) {
    go = stop = false;
    ready = 0;
    for (int i = 0; i < count; ++i) {
        loops[i].cpu = cpus[i];
        loops[i].groups = 0;
        pthread_create(&loops[i].thread, nullptr, loopMain, &loops[i]);
    }
    const timespec moment = {0, 1000000};
    while (ready.load() < count) nanosleep(&moment, nullptr);
    const double start = nowSeconds();
    go = true;
    timespec pause = {static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<time_t>(seconds)) * 1e9)};
    nanosleep(&pause, nullptr);
    stop = true;
    uint64_t groups = 0;
    for (int i = 0; i < count; ++i) {
        pthread_join(loops[i].thread, nullptr);
        groups += loops[i].groups;
    }
    // The last chunk of each thread ends at most a chunk late; counted whole.
    return static_cast<double>(groups) * 24 * 1e-6 / (nowSeconds() - start);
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
    const double alone = rateOn(cpus, 1, seconds);
    const double all = rateOn(cpus, count, seconds);
    std::printf("register loop on 1 processor: %.1f million iterations per second\n", alone);
    std::printf("register loop on %d processors: %.1f million iterations per second\n", count, all);
    std::printf("all-core factor: %.4f\n", all / (count * alone));
    return escaped.load() ? 1 : 0;
}
