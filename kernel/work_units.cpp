// The plan of work units: each view's cost estimated from a grid of its
// escape indices, then its rows cut into segments that shrink toward the end.
#include "work_units.h"

static_assert(viewSize % laneWidth == 0 && viewSize % sampleSpacing == 0);

WorkPlan workPlan;

namespace {

// Escape indices on the grid of every sampleSpacing-th row and column (and
// the last ones) of every view, taken once.
int16_t sample[viewCount][samplesPerSide + 1][samplesPerSide + 1];
bool sampled = false;

int gridLine(int i) { return i * sampleSpacing < viewSize ? i * sampleSpacing : viewSize - 1; }

void sampleViews() {
    for (int v = 0; v < viewCount; ++v) {
        const View& view = viewTable[v];
        const double step = viewStep(view, viewSize);
        for (int i = 0; i <= samplesPerSide; ++i) {
            const double ci = rowImaginary(view.yStart, step, gridLine(i));
            for (int j = 0; j <= samplesPerSide; ++j)
                sample[v][i][j] = static_cast<int16_t>(escapeIndex(columnReal(view.xStart, step, gridLine(j)), ci));
        }
    }
    sampled = true;
}

int32_t dearest(int32_t a, int32_t b) { return a > b ? a : b; }

// prefix[c]: the estimated cost of columns [0, c) of a row of view v.
void rowPrefix(int v, int row, int64_t (&prefix)[viewSize + 1]) {
    const int16_t* above = sample[v][row / sampleSpacing];
    const int16_t* below = sample[v][row / sampleSpacing + 1];
    int32_t cellCost[samplesPerSide];
    for (int j = 0; j < samplesPerSide; ++j)
        cellCost[j] = dearest(dearest(above[j], above[j + 1]), dearest(below[j], below[j + 1])) + planPixelCost;
    prefix[0] = 0;
    for (int c = 0; c < viewSize; ++c) prefix[c + 1] = prefix[c] + cellCost[c / sampleSpacing];
}

// The units of view v for `workers` workers into `units`; returns their count.
int32_t planView(int v, int workers, WorkUnit* units) {
    int64_t prefix[viewSize + 1];
    int64_t remaining = 0;
    for (int row = 0; row < viewSize; row += sampleSpacing) {
        rowPrefix(v, row, prefix);
        remaining += sampleSpacing * prefix[viewSize];
    }
    int32_t count = 0;
    for (int row = 0; row < viewSize; ++row) {
        rowPrefix(v, row, prefix);
        for (int first = 0; first < viewSize;) {
            int64_t target = static_cast<int64_t>(static_cast<double>(remaining) / (shareDivisor * workers));
            if (target < minUnitCost) target = minUnitCost;
            // The widest unit from `first` within the target, a multiple of
            // six columns wide, so that no lane of the engine idles at its end
            // for want of a column where its pixels cost alike.
            int lo = 1, hi = (viewSize - first) / laneWidth;
            while (lo < hi) {
                const int mid = (lo + hi + 1) / 2;
                if (prefix[first + mid * laneWidth] - prefix[first] + planUnitCost <= target)
                    lo = mid;
                else
                    hi = mid - 1;
            }
            const int end = first + lo * laneWidth;
            units[count++] = {static_cast<int16_t>(row), static_cast<int16_t>(first), static_cast<int16_t>(end)};
            remaining -= prefix[end] - prefix[first];
            first = end;
        }
    }
    return count;
}

}  // namespace

void planWorkUnits(int workers) {
    if (!sampled) sampleViews();
    if (workers < 1) workers = 1;
    if (workers > maxPlanWorkers) workers = maxPlanWorkers;
    for (int v = 0; v < viewCount; ++v) workPlan.unitCount[v] = planView(v, workers, workPlan.unit[v]);
    workPlan.workers = workers;
}
