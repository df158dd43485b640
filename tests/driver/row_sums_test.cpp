// The table of every row's known sum against the scalar reference, row by
// row, and against the views' known sums.
#include <gtest/gtest.h>

#include "kernel.h"
#include "known_sums.h"
#include "row_sums.h"

namespace {

TEST(RowSums, EveryRowIsTheScalarReferencesSum) {
    for (int v = 0; v < viewCount; ++v) {
        const View& view = viewTable[v];
        const double step = viewStep(view, viewSize);
        uint32_t viewSum = 0;
        for (int row = 0; row < viewSize; ++row) {
            const double ci = rowImaginary(view.yStart, step, row);
            uint32_t sum = 0;
            for (int col = 0; col < viewSize; ++col)
                sum += static_cast<uint32_t>(escapeIndex(columnReal(view.xStart, step, col), ci));
            ASSERT_EQ(knownRowSum[v][row], sum) << "view " << v << " row " << row;
            viewSum += knownRowSum[v][row];
        }
        EXPECT_EQ(viewSum, knownViewSum[v]) << "view " << v;
    }
}

}  // namespace
