// The unit worker on real threads, started as the driver starts them: every
// view's sum is the known one and its image is the one the row worker draws.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kernel.h"
#include "known_sums.h"
#include "run_state.h"
#include "work_units.h"

namespace {

using Image = std::vector<uint32_t>;

// View v drawn into a fresh 800 x 600 image by `workers` threads running
// `entry`, the claim counters set as the driver sets them; returns the image
// and leaves the view's total in runState.passTotal.
Image render(void (*entry)(int), int v, int workers) {
    Image image(screenWidth * screenHeight, 0);
    frameTarget = {reinterpret_cast<uint8_t*>(image.data()), screenWidth * 4};
    runState.viewIndex = v;
    runState.rowWidth = viewSize;
    runState.nextRow = workers - 1;
    runState.nextUnit = workers - 1;
    runState.passTotal = 0;
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) threads.emplace_back(entry, w);
    for (std::thread& t : threads) t.join();
    return image;
}

TEST(UnitThreads, EveryViewSumsRightAndLooksAsRowsDrawIt) {
    buildPalette();
    Image rows[viewCount];
    for (int v = 0; v < viewCount; ++v) {
        rows[v] = render(renderWorker, v, 1);
        ASSERT_EQ(runState.passTotal, knownViewSum[v]) << "rows, view " << v;
    }
    // An odd count, more workers than this machine or CI has processors, and
    // enough that a worker's first unit is already a segment.
    for (int workers : {3, 16, 700}) {
        planWorkUnits(workers);
        for (int v = viewCount - 1; v >= 0; --v) {
            SCOPED_TRACE(testing::Message() << workers << " workers, view " << v);
            const Image units = render(renderUnitWorker, v, workers);
            EXPECT_EQ(runState.passTotal, knownViewSum[v]);
            // One claim per unit beyond the first ones and one that finds none
            // per worker that had a unit: count claims in all, whatever the timing.
            EXPECT_EQ(runState.nextUnit, workers - 1 + workPlan.unitCount[v]);
            size_t differ = 0;
            for (size_t i = 0; i < units.size(); ++i) differ += units[i] != rows[v][i];
            EXPECT_EQ(differ, 0u) << "pixels differ from the rows' image";
        }
    }
}

}  // namespace
