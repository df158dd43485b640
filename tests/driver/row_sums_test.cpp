// The table of every row's known sum against the views' known sums; that it
// is its generator's output is the test driver_row_sums_generated.
#include <gtest/gtest.h>

#include "kernel.h"
#include "known_sums.h"
#include "row_sums.h"

namespace {

TEST(RowSums, EachViewsRowsAddUpToItsKnownSum) {
    for (int v = 0; v < viewCount; ++v) {
        uint32_t viewSum = 0;
        for (int row = 0; row < viewSize; ++row) viewSum += knownRowSum[v][row];
        EXPECT_EQ(viewSum, knownViewSum[v]) << "view " << v;
    }
}

}  // namespace
