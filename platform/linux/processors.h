// The processors a Linux process may use, however many and however numbered:
// sets of up to the kernel's processor limit, the map from ordinal (the k-th
// processor of the set) to processor number, and pinning a thread to one.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "run_state.h"

// Debian's kernels are built for 8192 processors at most, and so is the pool.
constexpr int maxProcessors = maxWorkers;

// A processor set as the kernel's affinity calls read and write it.
struct ProcessorSet {
    unsigned long words[maxProcessors / (8 * sizeof(unsigned long))];
};

// Processor number `cpu` of `set`.
bool inSet(const ProcessorSet& set, int cpu);
void addToSet(ProcessorSet& set, int cpu);
bool sameSet(const ProcessorSet& a, const ProcessorSet& b);
int setCount(const ProcessorSet& set);

// The processors by ordinal: cpuOf[k] is the k-th processor of `set`.
struct ProcessorMap {
    ProcessorSet set;
    int count;
    int16_t cpuOf[maxProcessors];
};

// Fills `map` from `set`: a walk of every possible processor, so done only
// when the set has changed.
void mapProcessors(const ProcessorSet& set, ProcessorMap& map);
// The processor of ordinal k, or -1 where the set has fewer than k + 1.
int processorOfOrdinal(const ProcessorMap& map, int ordinal);

// The calling thread's processors; an empty set where the kernel's are more
// than maxProcessors can hold.
void threadProcessors(ProcessorSet& set);
// The processors the process may use: the calling main thread's own, or,
// while it is pinned by pinMainThread, those it had before.
void processProcessors(ProcessorSet& set);
// The calling (main) thread to `set` alone, remembering what it had; false
// where the kernel refused.
bool pinMainThread(const ProcessorSet& set);
// Back to what the main thread had before pinMainThread; nothing if it is not pinned.
void unpinMainThread();
// The calling thread taken as unpinned, whatever was pinned before.
void forgetMainPin();
// Pins `thread` to processor `cpu` alone, or to all of `set` where cpu is -1.
bool pinThread(pthread_t thread, int cpu, const ProcessorSet& set);
