// The workers of the wide engines: the row worker's and the unit worker's
// claims, sums and records, with the rows or units fed to a wide engine,
// which may have several of them in flight at once.
#include <atomic>

#include "engine_workers.h"
#include "lane_feed.h"
#include "run_state.h"
#include "work_units.h"

namespace {

// The escape indices of the view being rendered, each pixel's written by the
// one worker that renders it; a feed's segment is a row's span of it.
int32_t viewIndices[viewSize * viewSize];

using FeedEngine = void (*)(LaneFeed&, int);

struct FeedWorker {
    int w;
    View view;
    double step;
    FrameTarget target;
    uint32_t sum;
    UnitClaims claims;  // the unit worker's
    bool firstRow;      // the row worker's: claim w (row w in the natural order), unclaimed, comes first
    double columnReals[viewSize];
};

// Sums columns [first, end) of a row of viewIndices and draws them through
// the palette, the test build's fault applied first; returns the sum.
uint32_t drawSpan(FeedWorker& worker, int row, int first, int end) {
    int32_t* index = viewIndices + row * viewSize;
#ifdef ZRT_FAULT_ORDINAL
    // A test build's miscomputing processor: the worker on that ordinal is
    // one off in the first pixel of each row or unit it renders.
    if (workerOrdinal(worker.w) == ZRT_FAULT_ORDINAL)
        index[first] += index[first] == iterationBudget ? -1 : 1;
#endif
    uint32_t* pixel = reinterpret_cast<uint32_t*>(worker.target.address + static_cast<intptr_t>(row) * worker.target.pitch +
                                                  imageLeftBytes);
    uint32_t sum = 0;
    for (int col = first; col < end; ++col) {
        const int32_t e = index[col];
        sum += static_cast<uint32_t>(e);
        pixel[col] = palette[e];
    }
    return sum;
}

LaneSegment segmentOf(FeedWorker& worker, int row, int first, int end, int32_t tag) {
    for (int col = first; col < end; ++col) viewIndices[row * viewSize + col] = iterationBudget;
    return {row * viewSize, first, end, tag, rowImaginary(worker.view.yStart, worker.step, row)};
}

bool claimRow(LaneFeed& feed, LaneSegment& segment) {
    FeedWorker& worker = *static_cast<FeedWorker*>(feed.owner);
    int32_t k = worker.w;
    if (!worker.firstRow) k = std::atomic_ref<int32_t>(runState.nextRow).fetch_add(1) + 1;
    worker.firstRow = false;
    if (k >= viewSize) return false;
    const int32_t r = rowOfClaim(k);
    segment = segmentOf(worker, r, 0, viewSize, r);
    return true;
}

void rowFinished(LaneFeed& feed, int32_t r) {
    FeedWorker& worker = *static_cast<FeedWorker*>(feed.owner);
    const uint32_t rowSum = drawSpan(worker, r, 0, viewSize);
    rowRecords[r] = {rowSum, worker.w};
    worker.sum += rowSum;
}

bool claimUnit(LaneFeed& feed, LaneSegment& segment) {
    FeedWorker& worker = *static_cast<FeedWorker*>(feed.owner);
    int32_t u;
    if (!nextUnit(worker.claims, u)) return false;
    const WorkUnit unit = workPlan.unit[runState.viewIndex][u];
    segment = segmentOf(worker, unit.row, unit.first, unit.end, u);
    return true;
}

void unitFinished(LaneFeed& feed, int32_t u) {
    FeedWorker& worker = *static_cast<FeedWorker*>(feed.owner);
    const WorkUnit unit = workPlan.unit[runState.viewIndex][u];
    const uint32_t unitSum = drawSpan(worker, unit.row, unit.first, unit.end);
    unitRecords[u] = {unitSum, worker.w};
    worker.sum += unitSum;
}

void startWorker(FeedWorker& worker, int w) {
    worker.w = w;
    worker.view = viewTable[runState.viewIndex];
    worker.step = viewStep(worker.view, runState.rowWidth);
    worker.target = frameTarget;
    worker.sum = 0;
    worker.firstRow = true;
    for (int col = 0; col < viewSize; ++col) worker.columnReals[col] = columnReal(worker.view.xStart, worker.step, col);
}

template <FeedEngine engine, int chains>
void feedRows(int w) {
    FeedWorker worker;
    startWorker(worker, w);
    LaneFeed feed = {viewIndices, worker.columnReals, claimRow, rowFinished, &worker};
    engine(feed, chains);
    std::atomic_ref<uint32_t>(runState.passTotal).fetch_add(worker.sum);
}

template <FeedEngine engine, int chains>
void feedUnits(int w) {
    FeedWorker worker;
    startWorker(worker, w);
    worker.claims = firstUnitClaims(w);
    LaneFeed feed = {viewIndices, worker.columnReals, claimUnit, unitFinished, &worker};
    engine(feed, chains);
    if (worker.sum != 0) std::atomic_ref<uint32_t>(unitCounters[worker.claims.ownGroup].sum).fetch_add(worker.sum);
}

}  // namespace

void touchWideWorkerMemory() {
    // Any value does: every segment sets its span before the engine writes it.
    constexpr int perPage = 4096 / sizeof(int32_t);
    for (int i = 0; i < viewSize * viewSize; i += perPage)
        std::atomic_ref<int32_t>(viewIndices[i]).store(0, std::memory_order_relaxed);
}

KernelWorker rowWorkerOf(LaneEngine engine) {
    switch (engine) {
        case LaneEngine::avx2: return feedRows<renderFeedAvx2, avx2Chains>;
        case LaneEngine::avx512: return feedRows<renderFeedAvx512, avx512Chains>;
        default: return renderWorker;
    }
}

KernelWorker unitWorkerOf(LaneEngine engine) {
    switch (engine) {
        case LaneEngine::avx2: return feedUnits<renderFeedAvx2, avx2Chains>;
        case LaneEngine::avx512: return feedUnits<renderFeedAvx512, avx512Chains>;
        default: return renderUnitWorker;
    }
}
