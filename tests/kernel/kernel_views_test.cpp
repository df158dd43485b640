// Every pixel of the eight views: the engine and tail against the scalar escape index.
#include <gtest/gtest.h>

#include "kernel.h"
#include "lane_engine.h"
#include "known_sums.h"

namespace {


TEST(Views, EveryPixelMatchesScalarAndSums) {
    for (int v = 0; v < viewCount; ++v) {
        const View& view = viewTable[v];
        const double step = viewStep(view, viewSize);
        uint32_t sum = 0;
        // One lane state and one row buffer serve all rows of a view without being cleared, so
        // anything a row left behind that changed the next would show up as a mismatch.
        LaneState lanes;
        IndexRow row;
        // Starts again for each view, so one bad view cannot use up the five reports of the next.
        int mismatches = 0;
        for (int r = 0; r < viewSize; ++r) {
            const double ci = rowImaginary(view.yStart, step, r);
            computeRowIndices(lanes, row, view.xStart, step, ci);
            for (int c = 0; c < viewSize; ++c) {
                const int32_t want = escapeIndex(columnReal(view.xStart, step, c), ci);
                if (row.index[c] != want && mismatches++ < 5)
                    ADD_FAILURE() << "view " << v << " row " << r << " col " << c << " want " << want
                                  << " got " << row.index[c];
                // Adds the engine's value, not the scalar one, so the total also catches an error
                // both share.
                sum += row.index[c];
            }
        }
        EXPECT_EQ(sum, knownViewSum[v]) << "view " << v;
    }
}

}  // namespace
