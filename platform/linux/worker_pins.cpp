// Pinning the Linux pool's threads by ordinal.
#include "worker_pins.h"

#include "processors.h"

namespace {

ProcessorMap processorMap;
uint32_t mapGeneration;  // 0: never mapped

}  // namespace

// An unchanged set keeps its generation, so pins stay good; a new map raises it, which makes every
// earlier pin stale at once.
void refreshProcessorMap() {
    ProcessorSet set;
    processProcessors(set);
    if (mapGeneration != 0 && sameSet(set, processorMap.set)) return;
    mapProcessors(set, processorMap);
    ++mapGeneration;
}

// A refused pin is stored as -2, not as `cpu`, so the next call tries again instead of returning
// early.
void pinWorker(pthread_t thread, int ordinal, WorkerPin& pin) {
    if (mapGeneration == 0) refreshProcessorMap();
    const int cpu = processorOfOrdinal(processorMap, ordinal);
    if (pin.cpu == cpu && pin.generation == mapGeneration) return;
    pin.generation = mapGeneration;
    pin.cpu = pinThread(thread, cpu, processorMap.set) ? cpu : -2;
    pin.ordinal = pin.cpu >= 0 ? ordinal : -1;
}

// Ordinals from two different maps could name the same processor, hence the generation check.
bool pinnedAlone(const WorkerPin& pin) { return pin.cpu >= 0 && pin.generation == mapGeneration; }

bool keepMainBeside(const WorkerPin& pin) {
    if (pin.cpu < 0) return false;
    ProcessorSet set = {};
    addToSet(set, pin.cpu);
    return pinMainThread(set);
}
