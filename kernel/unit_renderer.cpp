// The worker of the Linux program: renders the work units of the current
// view, the first one given, the rest claimed one atomic add at a time, from
// its own group's counter and then from the others'; its sum goes to its
// own group's.
#include <atomic>

#include "kernel.h"
#include "lane_engine.h"
#include "run_state.h"
#include "work_units.h"

namespace {

// All of a worker's private data, on its own stack.
struct alignas(64) WorkerBlock {
    LaneState lanes;
    IndexRow row;
};

// The next unit of group g, whose units are [first, end), or `end` where it
// has none left: one add on the group's counter, unless its flag says that
// the last unit is taken; whoever takes the last one sets the flag.
int32_t claim(int g, int32_t first, int32_t end) {
    UnitCounter& counter = unitCounters[g];
    if (std::atomic_ref<int32_t>(counter.allTaken).load(std::memory_order_relaxed)) return end;
    const int32_t u = first + std::atomic_ref<int32_t>(counter.next).fetch_add(1, std::memory_order_relaxed) + 1;
    if (u >= end - 1) std::atomic_ref<int32_t>(counter.allTaken).store(1, std::memory_order_relaxed);
    return u < end ? u : end;
}

}  // namespace

UnitClaims firstUnitClaims(int w) {
    // Own group first, its unit w - (its first worker) unclaimed.
    int g = w / workPlan.groupSize;
    int32_t u = workPlan.groupFirst[runState.viewIndex][g] + (w - g * workPlan.groupSize);
    if (w >= workPlan.workers) {  // beyond the plan: no unit of its own
        g = workPlan.groups - 1;
        u = workPlan.groupFirst[runState.viewIndex][workPlan.groups];
    }
    return {g, u, 0, g, false};
}

bool nextUnit(UnitClaims& c, int32_t& u) {
    const int32_t* groupFirst = workPlan.groupFirst[runState.viewIndex];
    if (c.claimNext) c.u = claim(c.g, groupFirst[c.g], groupFirst[c.g + 1]);
    // Then the groups after it in turn, each until it has no unit left.
    while (c.u >= groupFirst[c.g + 1]) {
        if (++c.hop >= workPlan.groups) return false;
        if (++c.g == workPlan.groups) c.g = 0;
        c.u = claim(c.g, groupFirst[c.g], groupFirst[c.g + 1]);
    }
    u = c.u;
    c.claimNext = true;
    return true;
}

void renderUnitWorker(int w) {
    WorkerBlock block;
    const int v = runState.viewIndex;
    const View view = viewTable[v];
    const double step = viewStep(view, runState.rowWidth);
    const FrameTarget target = frameTarget;
    const WorkUnit* units = workPlan.unit[v];
    uint32_t sum = 0;
    UnitClaims claims = firstUnitClaims(w);
    for (int32_t u; nextUnit(claims, u);) {
        const WorkUnit unit = units[u];
        for (int col = unit.first; col < unit.end; ++col) block.row.index[col] = iterationBudget;
        renderSegmentIndices(block.lanes, block.row, view.xStart, step, rowImaginary(view.yStart, step, unit.row),
                             unit.first, unit.end);
#ifdef ZRT_FAULT_ORDINAL
        // A test build's miscomputing processor: the worker on that ordinal
        // is one off in the first pixel of each unit it renders.
        if (workerOrdinal(w) == ZRT_FAULT_ORDINAL)
            block.row.index[unit.first] += block.row.index[unit.first] == iterationBudget ? -1 : 1;
#endif

        // One sequential sweep of the unit's display memory once it is known.
        uint32_t* pixel = reinterpret_cast<uint32_t*>(target.address + static_cast<intptr_t>(unit.row) * target.pitch +
                                                      imageLeftBytes);
        uint32_t unitSum = 0;
        for (int col = unit.first; col < unit.end; ++col) {
            const int32_t e = block.row.index[col];
            unitSum += static_cast<uint32_t>(e);
            pixel[col] = palette[e];
        }
        sum += unitSum;
        // Its own record, written by no one else: a plain store, which does not wait.
        unitRecords[u] = {unitSum, w};
    }
    if (sum != 0) std::atomic_ref<uint32_t>(unitCounters[claims.ownGroup].sum).fetch_add(sum);
}
