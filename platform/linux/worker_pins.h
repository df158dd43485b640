// The Linux pool's pins: the processors by ordinal, worked out again only when
// the process's set changes (a walk of every possible processor), each
// worker's thread pinned to one of them, and the main thread beside worker 0.
#pragma once

#include <pthread.h>

#include <cstdint>

// Where a worker's thread was last pinned.
struct WorkerPin {
    int cpu;              // the one processor; -1 all of the set, -2 unknown
    uint32_t generation;  // the processor map it was pinned by
    int ordinal;          // the ordinal of `cpu` in that map; -1 where cpu is not one processor
};
constexpr WorkerPin unknownPin = {-2, 0, -1};

// Main thread: the map made again where the process's processors changed (taskset).
void refreshProcessorMap();
// Pins `thread` to the ordinal-th processor of the process. An ordinal past
// the process's processors is refused, as on Windows a processor outside the
// mask is: the thread keeps all of them (which a kept thread pinned for an
// earlier view gets back). Nothing where `pin` already says so.
void pinWorker(pthread_t thread, int ordinal, WorkerPin& pin);
// Whether `pin` holds one processor of the current map: distinct ordinals
// give distinct processors.
bool pinnedAlone(const WorkerPin& pin);
// Pins the calling main thread to the processor of `pin`, where it has one;
// false where it has none or the kernel refused.
bool keepMainBeside(const WorkerPin& pin);
