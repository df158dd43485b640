// Fixed points of the kernel: the palette's edges, single pixels whose escape
// index is known, and the real parts of the six columns built by additions.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "kernel.h"
#include "lane_engine.h"

namespace {

TEST(palette, Edges) {
    buildPalette();
    EXPECT_EQ(colorRamp[0], 0xD4D484u);
    EXPECT_EQ(colorRamp[rampSize - 1], 0xD8D890u);
    for (int entry = 0; entry < iterationBudget; entry += rampSize) {
        EXPECT_EQ(palette[entry], 0xD4D484u) << "entry " << entry;
        EXPECT_EQ(palette[entry + 1], 0xD0D078u) << "entry " << entry + 1;
        EXPECT_EQ(palette[entry + rampSize - 1], 0xD8D890u) << "entry " << entry + rampSize - 1;
    }
    EXPECT_EQ(palette[iterationBudget - 1], 0xD8D890u);
    EXPECT_EQ(palette[iterationBudget], 0x000000u);
    for (int entry = 0; entry < iterationBudget; ++entry) ASSERT_EQ(palette[entry] >> 24, 0u) << "entry " << entry;
}

struct Spot {
    int view, col, row;
    int32_t index;
};

// Each spot through the engine's row and through the scalar reference.
TEST(Spots, KnownEscapeIndices) {
    const Spot spots[] = {
        {7, 0, 0, 1},      {7, 300, 300, iterationBudget}, {7, 33, 300, 1}, {7, 34, 300, iterationBudget},
        {1, 4, 199, 785},  {1, 0, 0, 136},                 {1, 599, 0, 135}, {6, 0, 0, 16},
        {0, 0, 0, 29},     {4, 300, 300, 631},
    };
    for (const Spot& spot : spots) {
        SCOPED_TRACE(testing::Message() << "view " << spot.view << " (" << spot.col << ", " << spot.row << ")");
        const View& view = viewTable[spot.view];
        const double step = viewStep(view, viewSize);
        const double ci = rowImaginary(view.yStart, step, spot.row);
        EXPECT_EQ(escapeIndex(columnReal(view.xStart, step, spot.col), ci), spot.index);
        LaneState lanes;
        IndexRow row;
        computeRowIndices(lanes, row, view.xStart, step, ci);
        EXPECT_EQ(row.index[spot.col], spot.index);
    }
}

TEST(Spots, WholeSetGeometry) {
    buildPalette();
    const View& view = viewTable[7];
    const double step = viewStep(view, viewSize);
    EXPECT_EQ(palette[escapeIndex(columnReal(view.xStart, step, 0), rowImaginary(view.yStart, step, 0))], 0xD0D078u);
    // Pixel (300, 300) is c = 0 exactly, and black.
    EXPECT_EQ(columnReal(view.xStart, step, 300), 0.0);
    EXPECT_EQ(rowImaginary(view.yStart, step, 300), 0.0);
    EXPECT_EQ(palette[escapeIndex(0.0, 0.0)], 0x000000u);
    // Columns 33 and 34 of row 300 lie either side of -2.
    EXPECT_LT(columnReal(view.xStart, step, 33), -2.0);
    EXPECT_GT(columnReal(view.xStart, step, 34), -2.0);
    // The last column is one step short of xEnd, which is never sampled.
    EXPECT_LT(columnReal(view.xStart, step, viewSize - 1), view.xEnd);
    EXPECT_NEAR(columnReal(view.xStart, step, viewSize - 1), view.xEnd - step, 1e-12);
}

// The difference in last-bit units between two doubles of the same sign.
int64_t ulpsApart(double a, double b) {
    return std::bit_cast<int64_t>(a) - std::bit_cast<int64_t>(b);
}

TEST(Spots, ColumnsByAdditions) {
    // Columns 0-3 always equal the product form; column 4 is a last bit off in
    // views 1, 2, 6 and 7, column 5 in views 1 and 2, which changes the index of
    // 4 pixels of view 1 and 6 of view 2.
    struct Case {
        bool col4Differs, col5Differs;
        int changedPixels;
    };
    const Case cases[viewCount] = {{false, false, 0}, {true, true, 4},  {true, true, 6},  {false, false, 0},
                                   {false, false, 0}, {false, false, 0}, {true, false, 0}, {true, false, 0}};
    for (int v = 0; v < viewCount; ++v) {
        SCOPED_TRACE(testing::Message() << "view " << v);
        const View& view = viewTable[v];
        const double step = viewStep(view, viewSize);
        double product[6];
        for (int col = 0; col < 6; ++col) product[col] = step * static_cast<double>(col) + view.xStart;
        for (int col = 0; col < 4; ++col) EXPECT_EQ(columnReal(view.xStart, step, col), product[col]) << "col " << col;
        const int64_t off4 = ulpsApart(columnReal(view.xStart, step, 4), product[4]);
        const int64_t off5 = ulpsApart(columnReal(view.xStart, step, 5), product[5]);
        EXPECT_EQ(off4 != 0, cases[v].col4Differs);
        EXPECT_EQ(off5 != 0, cases[v].col5Differs);
        EXPECT_LE(off4 * off4, 1);
        EXPECT_LE(off5 * off5, 1);
        for (int col = 6; col < viewSize; ++col)
            ASSERT_EQ(columnReal(view.xStart, step, col), step * static_cast<double>(col) + view.xStart);

        int changed = 0;
        for (int row = 0; row < viewSize; ++row) {
            const double ci = rowImaginary(view.yStart, step, row);
            for (int col = 4; col < 6; ++col)
                changed += escapeIndex(columnReal(view.xStart, step, col), ci) != escapeIndex(product[col], ci);
        }
        EXPECT_EQ(changed, cases[v].changedPixels);
    }
    const View& view1 = viewTable[1];
    const double step1 = viewStep(view1, viewSize);
    EXPECT_EQ(escapeIndex(step1 * 4.0 + view1.xStart, rowImaginary(view1.yStart, step1, 199)), 798);
}

}  // namespace
