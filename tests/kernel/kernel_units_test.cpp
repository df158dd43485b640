// The work units of the Linux program on the calling thread: the plan covers
// every pixel once, the engine renders any segment of a row exactly, and the
// unit worker writes its units, claims the next ones and adds its sum.
#include <gtest/gtest.h>

#include <vector>

#include "kernel.h"
#include "known_sums.h"
#include "lane_engine.h"
#include "lane_model.h"
#include "run_state.h"
#include "work_units.h"

namespace {

// The worker counts at the plan's edges: one worker, a processor pair, this
// machine's 15, about one and a bit more than one unit per row, and beyond.
const int planCounts[] = {1, 2, 15, 600, 601, 1024, 8192, 2};

TEST(WorkPlan, UnitsCoverEveryPixelOnceInOrder) {
    for (int workers : planCounts) {
        planWorkUnits(workers);
        ASSERT_EQ(workPlan.workers, workers);
        const int groups = workPlan.groups;
        for (int v = 0; v < viewCount; ++v) {
            SCOPED_TRACE(testing::Message() << workers << " workers, view " << v);
            const int32_t count = workPlan.unitCount[v];
            ASSERT_GT(count, 0);
            ASSERT_LE(count, maxUnitsPerView);
            // The groups' regions follow each other from the first unit to the last.
            const int32_t* first = workPlan.groupFirst[v];
            ASSERT_EQ(first[0], 0);
            for (int g = 0; g < groups; ++g) ASSERT_LE(first[g], first[g + 1]) << "group " << g;
            ASSERT_EQ(first[groups], count);
            // Within group g's region, units follow each other: each starts
            // where the one before ended, or at column 0 of the region's next
            // row (g, g + groups, ...) once a row is done; the regions between
            // them hold every row once.
            for (int g = 0; g < groups; ++g) {
                int row = g, col = 0;
                for (int32_t u = first[g]; u < first[g + 1]; ++u) {
                    const WorkUnit& unit = workPlan.unit[v][u];
                    if (col == viewSize) row += groups, col = 0;
                    ASSERT_EQ(unit.row, row) << "group " << g << " unit " << u;
                    ASSERT_EQ(unit.first, col) << "group " << g << " unit " << u;
                    ASSERT_GT(unit.end, unit.first) << "unit " << u;
                    ASSERT_LE(unit.end, viewSize) << "unit " << u;
                    ASSERT_EQ((unit.end - unit.first) % laneWidth, 0) << "unit " << u;
                    col = unit.end;
                }
                // The region's last row: the last of the view's rows g + k groups.
                EXPECT_EQ(row, g + (viewSize - 1 - g) / groups * groups) << "group " << g;
                EXPECT_EQ(col, viewSize) << "group " << g;
            }
        }
    }
}

TEST(WorkPlan, GroupsOfAtMostGroupWorkersEachWithItsPartOfTheView) {
    // Up to groupWorkers one group; beyond, every group has workers and none
    // more than groupWorkers.
    struct Case {
        int workers, groups;
    } const cases[] = {{1, 1}, {15, 1}, {groupWorkers, 1}, {groupWorkers + 1, 2}, {1024, 4}, {1000, 4}, {8192, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers");
        planWorkUnits(c.workers);
        ASSERT_EQ(workPlan.groups, c.groups);
        ASSERT_LE(workPlan.groupSize, groupWorkers);
        int total = 0;
        for (int g = 0; g < workPlan.groups; ++g) {
            const int n = groupWorkersStarted(g, c.workers);
            EXPECT_GT(n, 0) << "group " << g;
            total += n;
        }
        EXPECT_EQ(total, c.workers);
    }
    // Each region, every fourth row, costs its quarter of the view to within
    // 2 %, in the dearest view, whose last rows are its dearest, and in the
    // cheapest (regions of consecutive rows differed by up to 29 % there).
    planWorkUnits(1024);
    for (int v : {4, 6}) {
        SCOPED_TRACE(testing::Message() << "view " << v);
        const View& view = viewTable[v];
        const double step = viewStep(view, viewSize);
        double regionSum[4] = {};
        IndexRow row;
        LaneState lanes;
        int rowDone = -1;
        for (int g = 0; g < 4; ++g)
            for (int32_t u = workPlan.groupFirst[v][g]; u < workPlan.groupFirst[v][g + 1]; ++u) {
                const WorkUnit& unit = workPlan.unit[v][u];
                if (unit.row != rowDone)
                    computeRowIndices(lanes, row, view.xStart, step, rowImaginary(view.yStart, step, unit.row));
                rowDone = unit.row;
                for (int c = unit.first; c < unit.end; ++c) regionSum[g] += row.index[c];
            }
        for (int g = 0; g < 4; ++g) {
            EXPECT_GT(regionSum[g], knownViewSum[v] * 0.245) << "group " << g;
            EXPECT_LT(regionSum[g], knownViewSum[v] * 0.255) << "group " << g;
        }
    }
}

TEST(WorkPlan, UnitsShrinkWithTheWorkersAndTowardTheEnd) {
    // One worker: the view in whole rows until near its end. 1024: more
    // units, the dearest view's enough for every worker, and the last ones
    // of every view segments.
    planWorkUnits(1);
    int32_t alone[viewCount];
    for (int v = 0; v < viewCount; ++v) {
        alone[v] = workPlan.unitCount[v];
        EXPECT_EQ(workPlan.unit[v][0].end - workPlan.unit[v][0].first, viewSize) << "view " << v;
        EXPECT_LT(alone[v], viewSize + viewSize / 10) << "view " << v;
    }
    planWorkUnits(1024);
    EXPECT_GT(workPlan.unitCount[4], 1024);
    for (int v = 0; v < viewCount; ++v) {
        SCOPED_TRACE(testing::Message() << "view " << v);
        EXPECT_GT(workPlan.unitCount[v], alone[v]);
        const WorkUnit& last = workPlan.unit[v][workPlan.unitCount[v] - 1];
        EXPECT_LT(last.end - last.first, viewSize);
    }
}

// Segments at the engine's edges: the first six columns (seeded by
// additions), columns from 6 on (by products), the row's end, a start inside
// the first six, a single lane's worth and fewer columns than lanes (the tail
// alone), and the plan's shortest and longest.
struct Segment {
    int first, end;
};
const Segment segments[] = {{0, 600}, {0, 6},     {0, 12},    {6, 12},   {6, 600},   {594, 600}, {588, 600},
                            {1, 7},   {5, 11},    {3, 600},   {300, 306}, {42, 138}, {0, 1},     {0, 5},
                            {2, 5},   {599, 600}, {596, 600}, {7, 13},   {12, 18}};

TEST(Segments, EveryEntryMatchesScalarAndNoOtherIsTouched) {
    constexpr int32_t untouched = -7;
    const int rows[] = {0, 97, 199, 300, 451, 599};
    int reported = 0;
    for (int v = 0; v < viewCount; ++v) {
        const View& view = viewTable[v];
        const double step = viewStep(view, viewSize);
        for (int r : rows) {
            const double ci = rowImaginary(view.yStart, step, r);
            IndexRow want;
            scalarRow(view.xStart, step, ci, want);
            for (const Segment& s : segments) {
                IndexRow got;
                for (int c = 0; c < viewSize; ++c) got.index[c] = c >= s.first && c < s.end ? iterationBudget : untouched;
                LaneState lanes;
                renderSegmentIndices(lanes, got, view.xStart, step, ci, s.first, s.end);
                for (int c = 0; c < viewSize; ++c) {
                    const int32_t expected = c >= s.first && c < s.end ? want.index[c] : untouched;
                    if (got.index[c] != expected && reported++ < 5)
                        ADD_FAILURE() << "view " << v << " row " << r << " segment [" << s.first << ", " << s.end
                                      << ") col " << c << " want " << expected << " got " << got.index[c];
                }
            }
        }
    }
}

TEST(Segments, RowsOfOneKindThroughTheEngineAndTheTail) {
    // Every pixel escapes at its first value; every pixel stays inside to the
    // end of its budget; m exactly 4.0 at every value (c = -2).
    struct Row {
        double xStart, step, ci;
        int32_t column0, others;
    } const rows[] = {{viewTable[7].xStart, viewStep(viewTable[7], viewSize), viewTable[7].yStart, 1, 1},
                      {-0.25, 0x1p-12, 0.0, iterationBudget, iterationBudget},
                      {-2.0, 0x1p-10, 0.0, 1, iterationBudget}};
    for (const Row& row : rows)
        for (const Segment& s : segments) {
            IndexRow got;
            for (int c = s.first; c < s.end; ++c) got.index[c] = iterationBudget;
            LaneState lanes;
            renderSegmentIndices(lanes, got, row.xStart, row.step, row.ci, s.first, s.end);
            for (int c = s.first; c < s.end; ++c)
                ASSERT_EQ(got.index[c], c == 0 ? row.column0 : row.others)
                    << rowName(row.xStart, row.step, row.ci) << " segment [" << s.first << ", " << s.end << ") col " << c;
        }
}

constexpr uint32_t sentinel = 0xA5A5A5A5;  // no palette colour has a top byte

// The 800 x 600 surface, every word the sentinel to start with.
struct Surface {
    std::vector<uint32_t> words = std::vector<uint32_t>(screenWidth * screenHeight, sentinel);
    uint32_t at(int row, int col) const { return words[row * screenWidth + imageLeftBytes / 4 + col]; }
};

// View v to be drawn into `surface`, the counters as the driver sets them
// for `started` workers.
void prepareView(Surface& surface, int v, int started) {
    buildPalette();
    runState.viewIndex = v;
    runState.rowWidth = viewSize;
    resetUnitCounters(v, started);
    runState.passTotal = 0;
    frameTarget = {reinterpret_cast<uint8_t*>(surface.words.data()), screenWidth * 4};
}

// Runs unit worker w of view v on this thread, the counters as the driver
// sets them for `started` workers, group 0's then at `next0` where given.
void runUnitWorker(Surface& surface, int v, int w, int started, int32_t next0 = -2) {
    prepareView(surface, v, started);
    if (next0 != -2) unitCounters[0].next = next0;
    renderUnitWorker(w);
}

// The units of view v in `drawn` hold the view's pixels; every other word of
// the surface is untouched. Returns the sum of the drawn pixels' escape indices.
uint32_t checkUnits(const Surface& surface, int v, const std::vector<bool>& drawn) {
    const View& view = viewTable[v];
    const double step = viewStep(view, viewSize);
    std::vector<int> owner(viewSize * viewSize, -1);
    for (int32_t u = 0; u < workPlan.unitCount[v]; ++u)
        if (drawn[u])
            for (int c = workPlan.unit[v][u].first; c < workPlan.unit[v][u].end; ++c)
                owner[workPlan.unit[v][u].row * viewSize + c] = u;
    uint32_t sum = 0;
    int reported = 0;
    for (int row = 0; row < screenHeight; ++row) {
        IndexRow want;
        scalarRow(view.xStart, step, rowImaginary(view.yStart, step, row), want);
        for (int x = 0; x < screenWidth; ++x) {
            const int col = x - imageLeftBytes / 4;
            const bool mine = col >= 0 && col < viewSize && owner[row * viewSize + col] >= 0;
            const uint32_t expected = mine ? palette[want.index[col]] : sentinel;
            if (mine) sum += static_cast<uint32_t>(want.index[col]);
            if (surface.words[row * screenWidth + x] != expected && reported++ < 5)
                ADD_FAILURE() << "view " << v << " row " << row << " screen column " << x << " want 0x" << std::hex
                              << expected << " got 0x" << surface.words[row * screenWidth + x];
        }
    }
    return sum;
}

TEST(RenderUnitWorker, OneWorkerRendersEveryUnit) {
    planWorkUnits(1);
    for (int v : {6, 7}) {
        SCOPED_TRACE(testing::Message() << "view " << v);
        Surface surface;
        runUnitWorker(surface, v, 0, 1);
        EXPECT_EQ(unitCounters[0].next, workPlan.unitCount[v] - 1) << "a claim after the last unit";
        EXPECT_EQ(unitCounters[0].allTaken, 1);
        EXPECT_EQ(unitViewSum(), knownViewSum[v]);
        EXPECT_EQ(checkUnits(surface, v, std::vector<bool>(workPlan.unitCount[v], true)), knownViewSum[v]);
    }
}

TEST(RenderUnitWorker, FirstUnitIsTheWorkerNumberThenClaims) {
    // Worker 5 of 15 renders unit 5 unclaimed; with the counter at count - 40
    // its claims take the last 39 units; taking the last sets the flag, so
    // that no claim follows.
    planWorkUnits(15);
    constexpr int v = 2;
    const int32_t count = workPlan.unitCount[v];
    Surface surface;
    runUnitWorker(surface, v, 5, 15, count - 40);
    std::vector<bool> drawn(count, false);
    drawn[5] = true;
    for (int32_t u = count - 39; u < count; ++u) drawn[u] = true;
    EXPECT_EQ(unitCounters[0].next, count - 1);
    EXPECT_EQ(unitCounters[0].allTaken, 1);
    EXPECT_EQ(unitViewSum(), checkUnits(surface, v, drawn));
}

TEST(RenderUnitWorker, FlagSetStopsClaimsWithoutAnAdd) {
    // With the flag set, the worker renders its own unit and claims nothing,
    // though the counter would still give units.
    planWorkUnits(15);
    constexpr int v = 3;
    const int32_t count = workPlan.unitCount[v];
    Surface surface;
    prepareView(surface, v, 15);
    unitCounters[0].allTaken = 1;
    renderUnitWorker(7);
    std::vector<bool> drawn(count, false);
    drawn[7] = true;
    EXPECT_EQ(unitCounters[0].next, 14);
    EXPECT_EQ(unitViewSum(), checkUnits(surface, v, drawn));
}

TEST(RenderUnitWorker, GroupDoneTakesTheNextGroupsUnits) {
    // 1024 workers, four groups; worker 300 of group 1, its group's counter
    // past its end and groups 2 and 3 all but their last 3 and 2 units taken,
    // group 0 done: its own unit, then the five left, in that order of groups.
    planWorkUnits(1024);
    constexpr int v = 5;
    const int32_t* first = workPlan.groupFirst[v];
    ASSERT_GT(first[2] - first[1], 300 - 256);
    Surface surface;
    prepareView(surface, v, 1024);
    unitCounters[0].allTaken = 1;
    unitCounters[1].next = first[2] - first[1] - 1;
    unitCounters[2].next = first[3] - first[2] - 4;
    unitCounters[3].next = first[4] - first[3] - 3;
    renderUnitWorker(300);
    std::vector<bool> drawn(workPlan.unitCount[v], false);
    drawn[first[1] + 300 - 256] = true;
    for (int32_t u : {first[3] - 3, first[3] - 2, first[3] - 1, first[4] - 2, first[4] - 1}) drawn[u] = true;
    EXPECT_EQ(unitViewSum(), checkUnits(surface, v, drawn));
    for (int g = 1; g < 4; ++g) EXPECT_EQ(unitCounters[g].allTaken, 1) << "group " << g;
    EXPECT_EQ(unitCounters[0].next, 255) << "group 0, flagged, was not claimed from";
    EXPECT_EQ(unitCounters[1].sum, unitViewSum()) << "the sum goes to the worker's own group, wherever its units were";
    EXPECT_EQ(runState.passTotal, 0u) << "the driver gathers the groups' sums";
}

TEST(RenderUnitWorker, WorkerBeyondItsGroupsUnitsDoesNothing) {
    // 8192 workers: the cheapest view's region of group 0 has fewer units
    // than the group's workers, so its last worker has no unit of its own,
    // and with every worker started no group has one to claim.
    planWorkUnits(maxPlanWorkers);
    constexpr int v = 6;
    const int32_t count = workPlan.unitCount[v];
    ASSERT_LT(workPlan.groupFirst[v][1], workPlan.groupSize - 1);
    Surface surface;
    runUnitWorker(surface, v, workPlan.groupSize - 1, maxPlanWorkers);
    for (int g = 0; g < workPlan.groups; ++g) EXPECT_EQ(unitCounters[g].allTaken, 1) << "group " << g;
    EXPECT_EQ(unitViewSum(), 0u);
    EXPECT_EQ(checkUnits(surface, v, std::vector<bool>(count, false)), 0u);
}

}  // namespace
