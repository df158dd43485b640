// Rendering views through the engine and through the scalar reference, and
// the profile of a pass.
#include "workloads.h"

#include <bit>

#include "kernel.h"
#include "lane_engine.h"

// Renders views through the lane engine, whole, as sampled rows or as segments, or pixel by pixel
// through the scalar reference, and adds up the escape indices, so that passes can be compared by
// sum as well as by time. A second part separates the engine's group loop from its tail.
// profilePass keeps the lanes that each row ends with and replays the order of columns from the
// finished indices; tailPass then runs the tail alone on those kept lanes, so it needs profilePass
// first.
uint64_t engineView(int v) {
    const View& view = viewTable[v];
    const double step = viewStep(view, viewSize);
    LaneState lanes;
    IndexRow row;
    uint64_t sum = 0;
    for (int r = 0; r < viewSize; ++r) {
        computeRowIndices(lanes, row, view.xStart, step, rowImaginary(view.yStart, step, r));
        for (int c = 0; c < viewSize; ++c) sum += static_cast<uint32_t>(row.index[c]);
    }
    return sum;
}

uint64_t engineSampledRow(int64_t k) {
    constexpr int rowStride = 5, rowsPerView = viewSize / rowStride;
    // k must not be negative, or the row offset goes below 0. With 8 views of 120 sampled rows, k
    // = 250 gives 250 / 120 = 2, so view 7 - 2 = 5, and 250 % 120 = 10, so row 10 * 5 = 50.
    const int at = static_cast<int>(k % (viewCount * rowsPerView));
    const View& view = viewTable[viewCount - 1 - at / rowsPerView];
    const double step = viewStep(view, viewSize);
    LaneState lanes;
    IndexRow row;
    computeRowIndices(lanes, row, view.xStart, step, rowImaginary(view.yStart, step, at % rowsPerView * rowStride));
    uint64_t sum = 0;
    for (int c = 0; c < viewSize; ++c) sum += static_cast<uint32_t>(row.index[c]);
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

uint64_t engineSegmentedPass(int width) {
    LaneState lanes;
    IndexRow row;
    uint64_t sum = 0;
    for (int v = viewCount - 1; v >= 0; --v) {
        const View& view = viewTable[v];
        const double step = viewStep(view, viewSize);
        for (int r = 0; r < viewSize; ++r) {
            const double ci = rowImaginary(view.yStart, step, r);
            for (int first = 0; first < viewSize; first += width) {
                // Columns whose points never escape are left unwritten by the engine, so the
                // budget has to be in place first; otherwise the previous row's indices would be
                // summed. The width must divide viewSize, or the last segment runs past the row.
                for (int c = first; c < first + width; ++c) row.index[c] = iterationBudget;
                renderSegmentIndices(lanes, row, view.xStart, step, ci, first, first + width);
                for (int c = first; c < first + width; ++c) sum += static_cast<uint32_t>(row.index[c]);
            }
        }
    }
    return sum;
}

uint64_t scalarPass() {
    uint64_t sum = 0;
    for (int v = viewCount - 1; v >= 0; --v) sum += scalarView(v);
    return sum;
}

namespace {

LaneState handovers[viewCount * viewSize];

// The groups of four a pixel of escape index e keeps its lane for.
int groupsFor(int32_t e) { return (e + 3) / 4; }

// Lane-iterations of a row's group loop, replayed from its indices: a lane
// whose pixel ends in group g takes the next column from group g + 1 on; the
// first lane that finds none ends the row after its pair's handling, the
// pairs after it having run three of that group's four iterations.
uint64_t groupLoopIterations(const IndexRow& row) {
    int lastGroup[laneCount];
    for (int k = 0; k < laneCount; ++k) lastGroup[k] = groupsFor(row.index[k]);
    // Columns 0 to laneCount - 1 are already in the lanes, so the first refill takes the column
    // after them.
    int cursor = laneCount - 1;
    for (int group = 1;; ++group) {
        for (int pair = 0; pair < laneCount / 2; ++pair) {
            bool retired = false;
            for (int k = 2 * pair; k < 2 * pair + 2; ++k) {
                if (lastGroup[k] != group) continue;
                // Both lanes of a pair are handled before the row can end, so one pair may retire
                // two lanes. A refill counts from the current group: a pixel of index 9 taken in
                // group 2 needs 3 groups and ends in group 5.
                if (++cursor >= viewSize)
                    retired = true;
                else
                    lastGroup[k] = group + groupsFor(row.index[cursor]);
            }
            // Counted per pair, then doubled for its two lanes. A row ending in group 1 after pair
            // 0 gives 2 * (0 + 4 + 6) = 20; after pair 2 it gives 2 * (0 + 12 + 0) = 24.
            if (retired) return 2 * (12 * (group - 1) + 4 * (pair + 1) + 3 * (2 - pair));
        }
    }
}

}  // namespace

PassProfile profilePass() {
    PassProfile profile = {};
    IndexRow row;
    for (int v = viewCount - 1; v >= 0; --v) {
        const View& view = viewTable[v];
        const double step = viewStep(view, viewSize);
        for (int r = 0; r < viewSize; ++r) {
            LaneState& lanes = handovers[v * viewSize + r];
            computeRowIndices(lanes, row, view.xStart, step, rowImaginary(view.yStart, step, r));
            for (int c = 0; c < viewSize; ++c) profile.iterations += static_cast<uint32_t>(row.index[c]);
            profile.laneIterations += groupLoopIterations(row);
            // Lanes not retired still hold an unfinished pixel. With six lanes and one retired, 5
            // pixels go to the tail and 595 count as finished by the engine.
            const int live = laneCount - std::popcount(lanes.retiredMask);
            profile.tailLanes += live;
            profile.engineFinished += viewSize - live;
        }
    }
    return profile;
}

uint64_t tailPass() {
    IndexRow row;
    uint64_t lanes = 0;
    for (const LaneState& handover : handovers) {
        laneTail(handover, row);
        lanes += laneCount - std::popcount(handover.retiredMask);
    }
    return lanes;
}
