// Workers on real threads, started as the driver starts them: every row of
// the view rendered exactly once, whatever the timing, and the sum right.
#include <gtest/gtest.h>

#include <vector>

#include "run_state.h"
#include "kernel.h"
#include "platform.h"
#include "known_sums.h"

namespace {

constexpr uint32_t sentinel = 0xA5A5A5A5;
constexpr int cheapView = 6;

// Renders view `viewIndex` with `workers` threads into `pixels` (pitch 3200).
void renderView(int viewIndex, int workers, std::vector<uint32_t>& pixels) {
    pixels.assign(static_cast<size_t>(screenWidth) * screenHeight, sentinel);
    frameTarget = {reinterpret_cast<uint8_t*>(pixels.data()), screenWidth * 4};
    runState.viewIndex = viewIndex;
    runState.rowWidth = viewSize;
    runState.coreCount = static_cast<uint32_t>(workers);
    runState.nextRow = workers - 1;
    runState.passTotal = 0;
    for (int w = 0; w < workers; ++w) ASSERT_TRUE(workerCreateSuspended(renderWorker, w)) << "worker " << w;
    for (int w = 0; w < workers; ++w) workerResume(w);
    workerWaitAll(workers);
    for (int w = 0; w < workers; ++w) workerClose(w);
}

TEST(RenderThreads, EveryRowOnceAndTheSumRight) {
    buildPalette();
    // The view as one worker on this thread draws it.
    std::vector<uint32_t> reference(static_cast<size_t>(screenWidth) * screenHeight, sentinel);
    frameTarget = {reinterpret_cast<uint8_t*>(reference.data()), screenWidth * 4};
    runState.viewIndex = cheapView;
    runState.rowWidth = viewSize;
    runState.nextRow = 0;
    runState.passTotal = 0;
    renderWorker(0);
    ASSERT_EQ(runState.passTotal, knownViewSum[cheapView]);

    for (int workers : {1, 2, 4}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        std::vector<uint32_t> pixels;
        renderView(cheapView, workers, pixels);
        // A row rendered twice adds its sum twice; a row skipped keeps the sentinel.
        EXPECT_EQ(runState.passTotal, knownViewSum[cheapView]);
        EXPECT_EQ(runState.nextRow, 599 + workers);
        int wrongRows = 0;
        for (int row = 0; row < screenHeight; ++row) {
            bool same = true;
            for (int col = 0; col < screenWidth; ++col) same &= pixels[row * screenWidth + col] == reference[row * screenWidth + col];
            if (!same && wrongRows++ < 3) ADD_FAILURE() << "row " << row << " differs from the one-worker image";
        }
        EXPECT_EQ(wrongRows, 0);
    }
}

}  // namespace
