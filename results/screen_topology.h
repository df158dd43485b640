// The long screen over the machine's topology: the order of its turns and
// the machine's counts, plain functions of the processors' places, so that
// what a server gets is tested on the places a test writes.
#pragma once

#include <cstdint>

#include "screening_services.h"

// The cycle's order of ordinals 0 to count - 1, from their places (by
// ordinal). In the set's order unless `alternate`; with it, turns that
// follow each other far apart in the machine: another package where there
// are several, else another complex, and within a complex its cores' halves
// interleaved (0, h, 1, h + 1, ...), so that one core cools while the next
// works; every core's first thread before any core's second, so that two
// threads of one core follow each other only on a machine of one core.
// Where the topology is not shown (places of -1), the ordinals' halves
// interleaved, by number alone.
void placeOrder(int count, const ProcessorPlace* places, bool alternate, int32_t* order);

// What the process's processors make up: packages, complexes and cores
// (each 0 where the topology is not shown), and the most threads a core has.
struct MachineLayout {
    TopologyShown shown;
    int packages, complexes, cores, threads;
};
MachineLayout layoutOf(TopologyShown shown, int count, const ProcessorPlace* places);
// "2 packages, 16 complexes (L3), 64 cores of 2 threads" or, where not shown,
// "not shown by the system: processors by number".
const char* layoutText(const MachineLayout& layout, char* text, int size);
// Where the complexes come from, as the log and the JSON name it: "l3",
// "die", or "none" where the topology is not shown.
const char* topologyName(TopologyShown shown);

// Where both threads of a core run at once as one turn: of `order` (count
// ordinals, every core's first thread before any second), the first thread
// of each core kept in order, in place; partnerOf[k] for each kept ordinal k
// the ordinal of its core's other thread, -1 for a core with one thread in
// the set. Returns the turns kept.
int pairCores(int count, const ProcessorPlace* places, int32_t* order, int32_t* partnerOf);

// The turns of a cycle run at once (--parallel): of its `count` turns in
// order (order[i] the ordinal of turn i's first thread, places by ordinal),
// the first not yet `taken`, then up to `parallel` turns in all, one of
// each other complex not in the slot yet, the complex with the most turns
// left first (of equal ones, the one whose next turn comes first), each
// complex's turns in the order's order: the complexes run out together, so
// that a cycle takes as few slots as its largest complex and `parallel`
// allow. Their places in the order into `slot`, each marked taken. Returns
// the slot's turns, 0 once every turn is taken. With `parallel` 1 the turns
// one by one in the order.
int nextTurnSlot(int count, const int32_t* order, const ProcessorPlace* places, int parallel, bool* taken,
                 int32_t* slot);
