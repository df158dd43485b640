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

// The units of view v into `units`, region by region: group g's region is
// the rows g, g + groups, g + 2 groups, ..., cut for its workers. Returns
// the count of units.
int32_t planView(int v, int workers, int groups, const UnitSizing& sizing, WorkUnit* units, int32_t* groupFirst) {
    int64_t prefix[viewSize + 1];
    int32_t count = 0;
    for (int g = 0; g < groups; ++g) {
        groupFirst[g] = count;
        const int groupCount = groupWorkersStarted(g, workers);
        int64_t remaining = 0;  // the region's estimated cost not yet cut
        for (int row = g; row < viewSize; row += groups) {
            rowPrefix(v, row, prefix);
            remaining += prefix[viewSize];
        }
        for (int row = g; row < viewSize; row += groups) {
            rowPrefix(v, row, prefix);
            for (int first = 0; first < viewSize;) {
                int64_t target = static_cast<int64_t>(static_cast<double>(remaining) / (sizing.shareDivisor * groupCount));
                if (target < sizing.leastUnitCost) target = sizing.leastUnitCost;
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
    }
    groupFirst[groups] = count;
    return count;
}

}  // namespace

UnitCounter unitCounters[maxUnitGroups];

void planWorkUnits(int workers) {
    if (!sampled) sampleViews();
    if (workers < 1) workers = 1;
    if (workers > maxPlanWorkers) workers = maxPlanWorkers;
    const int groups = (workers + groupWorkers - 1) / groupWorkers;
    workPlan.workers = workers;
    workPlan.groups = groups;
    workPlan.groupSize = (workers + groups - 1) / groups;
    const UnitSizing& sizing = groups == 1 ? oneGroupSizing : groupsSizing;
    for (int v = 0; v < viewCount; ++v)
        workPlan.unitCount[v] = planView(v, workers, groups, sizing, workPlan.unit[v], workPlan.groupFirst[v]);
}

void resetUnitCounters(int view, int started) {
    for (int g = 0; g < workPlan.groups; ++g) {
        const int n = groupWorkersStarted(g, started);
        unitCounters[g].next = n - 1;
        unitCounters[g].allTaken = workPlan.groupFirst[view][g] + n >= workPlan.groupFirst[view][g + 1];
        unitCounters[g].sum = 0;
    }
}

uint32_t unitViewSum() {
    uint32_t sum = 0;
    for (int g = 0; g < workPlan.groups; ++g) sum += unitCounters[g].sum;
    return sum;
}

RowRecord unitRecords[maxUnitsPerView];

void gatherUnitRecords(int view) {
    for (RowRecord& record : rowRecords) record = {0, -1};
    for (int32_t u = 0; u < workPlan.unitCount[view]; ++u) {
        RowRecord& row = rowRecords[workPlan.unit[view][u].row];
        const RowRecord& unit = unitRecords[u];
        row.sum += unit.sum;
        row.worker = row.worker == -1 || row.worker == unit.worker ? unit.worker : -2;
    }
}
