// Rendering views through the engine and through the scalar reference.
#include "workloads.h"

#include "kernel.h"
#include "lane_engine.h"

uint64_t engineView(int v) {
    const View& view = viewTable[v];
    const double step = viewStep(view, viewSize);
    LaneState lanes;
    IndexRow row;
    uint64_t sum = 0;
    for (int r = 0; r < viewSize; ++r) {
        for (int c = 0; c < viewSize; ++c) row.index[c] = iterationBudget;
        renderRowIndices(lanes, row, view.xStart, step, rowImaginary(view.yStart, step, r));
        for (int c = 0; c < viewSize; ++c) sum += static_cast<uint32_t>(row.index[c]);
    }
    return sum;
}

uint64_t scalarView(int v) {
    const View& view = viewTable[v];
    const double step = viewStep(view, viewSize);
    uint64_t sum = 0;
    for (int r = 0; r < viewSize; ++r) {
        const double ci = rowImaginary(view.yStart, step, r);
        for (int c = 0; c < viewSize; ++c) sum += escapeIndex(columnReal(view.xStart, step, c), ci);
    }
    return sum;
}

uint64_t enginePass() {
    uint64_t sum = 0;
    for (int v = viewCount - 1; v >= 0; --v) sum += engineView(v);
    return sum;
}

uint64_t scalarPass() {
    uint64_t sum = 0;
    for (int v = viewCount - 1; v >= 0; --v) sum += scalarView(v);
    return sum;
}
