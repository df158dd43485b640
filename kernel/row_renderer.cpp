// The worker: claims rows of the current view, computes their escape indices
// and writes their pixels through the palette into the frame target.
#include <atomic>

#include "run_state.h"
#include "kernel.h"
#include "lane_engine.h"

namespace {

// All of a worker's private data, on its own stack.
struct alignas(64) WorkerBlock {
    LaneState lanes;
    IndexRow row;
};

}  // namespace

void renderWorker(int w) {
    WorkerBlock block;
    const View view = viewTable[runState.viewIndex];
    const double step = viewStep(view, runState.rowWidth);
    const FrameTarget target = frameTarget;
    uint32_t sum = 0;

    for (int32_t k = w; k < viewSize; k = std::atomic_ref<int32_t>(runState.nextRow).fetch_add(1) + 1) {
        const int32_t r = rowOfClaim(k);
        computeRowIndices(block.lanes, block.row, view.xStart, step, rowImaginary(view.yStart, step, r));
#ifdef ZRT_FAULT_ORDINAL
        // A test build's miscomputing processor: the worker on that ordinal
        // is one off in the first pixel of each row it renders.
        if (workerOrdinal(w) == ZRT_FAULT_ORDINAL)
            block.row.index[0] += block.row.index[0] == iterationBudget ? -1 : 1;
#endif

        // One sequential sweep of the display memory once the row is known.
        uint32_t* pixel = reinterpret_cast<uint32_t*>(target.address + static_cast<intptr_t>(r) * target.pitch + imageLeftBytes);
        uint32_t rowSum = 0;
        for (int col = 0; col < viewSize; ++col) {
            const int32_t e = block.row.index[col];
            rowSum += static_cast<uint32_t>(e);
            pixel[col] = palette[e];
        }
        rowRecords[r] = {rowSum, w};
        sum += rowSum;
    }
    std::atomic_ref<uint32_t>(runState.passTotal).fetch_add(sum);
}
