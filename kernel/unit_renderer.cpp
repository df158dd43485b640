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

        // One sequential sweep of the unit's display memory once it is known.
        uint32_t* pixel =
            reinterpret_cast<uint32_t*>(target.address + static_cast<intptr_t>(unit.row) * target.pitch + imageLeftBytes);
        for (int col = unit.first; col < unit.end; ++col) {
            const int32_t e = block.row.index[col];
            sum += static_cast<uint32_t>(e);
            pixel[col] = palette[e];
        }
        u = std::atomic_ref<int32_t>(runState.nextUnit).fetch_add(1) + 1;
    }
    std::atomic_ref<uint32_t>(runState.passTotal).fetch_add(sum);
}
