// The unit worker on real threads, started as the driver starts them: every
// view's sum is the known one and its image is the one the row worker draws;
// and the row and unit workers of every engine this machine has: the same
// image, every row's record its known sum, with rows handed out in order and
// costliest first.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine_gate.h"
#include "kernel.h"
#include "known_sums.h"
#include "row_order.h"
#include "row_sums.h"
#include "run_state.h"
#include "work_units.h"

namespace {

using Image = std::vector<uint32_t>;

// View v drawn into a fresh 800 x 600 image by `started` threads running
// `entry` (workers 0 to started - 1 of the plan's), the claim counters set
// as the driver sets them; returns the image and leaves the view's total in
// runState.passTotal, where the driver gathers it.
Image render(void (*entry)(int), int v, int started, bool units) {
    Image image(screenWidth * screenHeight, 0);
    frameTarget = {reinterpret_cast<uint8_t*>(image.data()), screenWidth * 4};
    runState.viewIndex = v;
    runState.rowWidth = viewSize;
    runState.nextRow = started - 1;
    resetUnitCounters(v, started);
    runState.passTotal = 0;
    std::vector<std::thread> threads;
    for (int w = 0; w < started; ++w) threads.emplace_back(entry, w);
    for (std::thread& t : threads) t.join();
    if (units) runState.passTotal += unitViewSum();
    return image;
}

TEST(UnitThreads, EveryViewSumsRightAndLooksAsRowsDrawIt) {
    buildPalette();
    Image rows[viewCount];
    for (int v = 0; v < viewCount; ++v) {
        rows[v] = render(renderWorker, v, 1, false);
        ASSERT_EQ(runState.passTotal, knownViewSum[v]) << "rows, view " << v;
    }
    // An odd count, more workers than this machine or CI has processors,
    // enough that a worker's first unit is already a segment and there are
    // three groups; and a plan for 700 of which only 300 start, so that group
    // 1 lacks some of its workers and group 2 all, whose units the others take.
    struct Case {
        int planned, started;
    } const cases[] = {{3, 3}, {16, 16}, {700, 700}, {700, 300}};
    for (const Case& c : cases) {
        planWorkUnits(c.planned);
        for (int v = viewCount - 1; v >= 0; --v) {
            SCOPED_TRACE(testing::Message() << c.planned << " workers planned, " << c.started << " started, view " << v);
            const Image units = render(renderUnitWorker, v, c.started, true);
            EXPECT_EQ(runState.passTotal, knownViewSum[v]);
            // Every group's units all handed out, its flag set, and no more
            // claims that found none than workers: one each at most, whatever
            // the timing.
            for (int g = 0; g < workPlan.groups; ++g) {
                const int32_t size = workPlan.groupFirst[v][g + 1] - workPlan.groupFirst[v][g];
                EXPECT_GE(unitCounters[g].next + 1, size) << "group " << g;
                EXPECT_LE(unitCounters[g].next + 1 - size, c.started) << "group " << g;
                EXPECT_EQ(unitCounters[g].allTaken, 1) << "group " << g;
            }
            size_t differ = 0;
            for (size_t i = 0; i < units.size(); ++i) differ += units[i] != rows[v][i];
            EXPECT_EQ(differ, 0u) << "pixels differ from the rows' image";
        }
    }
}

// Every engine's workers, as the run takes them from rowWorkerOf and
// unitWorkerOf: each view's image the six-lane row worker's, pixel for
// pixel, and every row's record (gathered from the units' where units are
// drawn) its known sum, naming a worker that ran. Rows are drawn in order and
// costliest first (a row skipped shows as pixels missing, one drawn twice in
// the view's sum).
TEST(EngineWorkers, EveryEngineDrawsTheSameImageAndRowSums) {
    buildPalette();
    const uint32_t here = enginesAllowed(processorFeatures());
    const struct {
        LaneEngine engine;
        const char* name;
    } engines[] = {{LaneEngine::sse41, "sse4.1"}, {LaneEngine::avx2, "avx2"}, {LaneEngine::avx512, "avx512"}};
    const int started = 5;
    planWorkUnits(started);
    for (int v = 0; v < viewCount; ++v) {
        const Image want = render(renderWorker, v, 1, false);
        for (const auto& e : engines) {
            if (!engineAllowed(here, e.engine)) {
                std::printf("this machine has no %s: not run\n", e.name);
                continue;
            }
            const struct {
                bool units;
                const int16_t* rowOrder;
                const char* name;
            } ways[] = {{false, nullptr, " rows"}, {false, costliestRowsFirst(v), " rows costliest first"},
                        {true, nullptr, " units"}};
            for (const auto& way : ways) {
                const bool units = way.units;
                SCOPED_TRACE(testing::Message() << e.name << way.name << ", view " << v);
                runState.rowOrder = way.rowOrder;
                const Image got = render(units ? unitWorkerOf(e.engine) : rowWorkerOf(e.engine), v, started, units);
                runState.rowOrder = nullptr;
                EXPECT_EQ(runState.passTotal, knownViewSum[v]);
                if (units) gatherUnitRecords(v);
                int wrongRows = 0;
                for (int row = 0; row < viewSize; ++row)
                    if ((rowRecords[row].sum != knownRowSum[v][row] || rowRecords[row].worker == -1) && ++wrongRows <= 3)
                        ADD_FAILURE() << "row " << row << ": record " << rowRecords[row].sum << " by worker "
                                      << rowRecords[row].worker << ", known " << knownRowSum[v][row];
                size_t differ = 0;
                for (size_t i = 0; i < got.size(); ++i) differ += got[i] != want[i];
                EXPECT_EQ(differ, 0u) << "pixels differ from the six-lane rows' image";
            }
        }
    }
}

}  // namespace
