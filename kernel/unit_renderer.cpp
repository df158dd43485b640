// The worker of the Linux program: renders the work units of the current
// view, the first one given, the rest claimed one atomic add at a time.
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

}  // namespace

void renderUnitWorker(int w) {
    WorkerBlock block;
    const int v = runState.viewIndex;
    const View view = viewTable[v];
    const double step = viewStep(view, runState.rowWidth);
    const FrameTarget target = frameTarget;
    const WorkUnit* units = workPlan.unit[v];
    const int32_t count = workPlan.unitCount[v];
    uint32_t sum = 0;

    for (int32_t u = w; u < count;) {
        const WorkUnit unit = units[u];
        for (int col = unit.first; col < unit.end; ++col) block.row.index[col] = iterationBudget;
        renderSegmentIndices(block.lanes, block.row, view.xStart, step, rowImaginary(view.yStart, step, unit.row),
                             unit.first, unit.end);
#ifdef ZRT_FAULT_ORDINAL
        // A test build's miscomputing processor: the worker on that ordinal
        // is one off in the first pixel of each unit it renders.
        if (runState.firstOrdinal + w == ZRT_FAULT_ORDINAL)
            block.row.index[unit.first] += block.row.index[unit.first] == iterationBudget ? -1 : 1;
#endif

        // One sequential sweep of the unit's display memory once it is known.
        uint32_t* pixel =
            reinterpret_cast<uint32_t*>(target.address + static_cast<intptr_t>(unit.row) * target.pitch + imageLeftBytes);
        uint32_t unitSum = 0;
        for (int col = unit.first; col < unit.end; ++col) {
            const int32_t e = block.row.index[col];
            unitSum += static_cast<uint32_t>(e);
            pixel[col] = palette[e];
        }
        sum += unitSum;
        // The row's record gathers its units' sums; its worker is the one
        // that rendered all of them, or -2 where several did.
        RowRecord& record = rowRecords[unit.row];
        std::atomic_ref<uint32_t>(record.sum).fetch_add(unitSum, std::memory_order_relaxed);
        int32_t seen = -1;
        std::atomic_ref<int32_t> worker(record.worker);
        if (!worker.compare_exchange_strong(seen, w, std::memory_order_relaxed) && seen != w)
            worker.store(-2, std::memory_order_relaxed);
        u = std::atomic_ref<int32_t>(runState.nextUnit).fetch_add(1) + 1;
    }
    std::atomic_ref<uint32_t>(runState.passTotal).fetch_add(sum);
}
