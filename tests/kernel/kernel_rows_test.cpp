// The engine's hard cases on rows built for them: every entry against the
// scalar escape index, and proof from the lane model (checked against the
// engine's final lane state) that each row exercises what it is pinned for.
// The rows (pinned_rows.h) were found by bench/row_search.cpp (the row_search target).
#include <gtest/gtest.h>

#include <bit>

#include "kernel.h"
#include "lane_engine.h"
#include "lane_model.h"
#include "pinned_rows.h"

namespace {

double fromBits(uint64_t bits) { return std::bit_cast<double>(bits); }

// The first entry where the engine and the reference differ, with the row.
void expectRowMatches(double xStart, double step, double ci, const IndexRow& want, const IndexRow& got) {
    for (int col = 0; col < viewSize; ++col)
        if (got.index[col] != want.index[col]) {
            ADD_FAILURE() << "row " << rowName(xStart, step, ci) << " col " << col << " want " << want.index[col]
                          << " got " << got.index[col];
            return;
        }
}

std::string caseNames(uint32_t cases) {
    std::string names;
    for (int bit = 0; bit < rowCaseCount; ++bit)
        if (cases & (1u << bit)) names += std::string(" ") + rowCaseName(bit);
    return names;
}

// The engine's row against the reference, the model against the engine's
// final lane state, and the cases the model finds against `cases`.
void checkRow(double xStart, double step, double ci, uint32_t cases, IndexRow& got) {
    IndexRow want;
    scalarRow(xStart, step, ci, want);
    LaneState lanes;
    engineRow(lanes, xStart, step, ci, got);
    expectRowMatches(xStart, step, ci, want, got);

    // The model's hand-out order must be the engine's, or its cases prove nothing.
    RowPlan plan;
    planRow(want, plan);
    EXPECT_EQ(lanes.handoverPair, plan.handoverPair) << rowName(xStart, step, ci);
    EXPECT_EQ(lanes.retiredMask, plan.retiredMask) << rowName(xStart, step, ci);
    for (int k = 0; k < laneCount; ++k)
        EXPECT_EQ(lanes.column[k], plan.laneColumn[k]) << "lane " << k << " of " << rowName(xStart, step, ci);
    const uint32_t missing = cases & ~rowCases(plan, want, xStart, step, ci);
    EXPECT_EQ(missing, 0u) << rowName(xStart, step, ci) << " does not exercise" << caseNames(missing);
}

TEST(PinnedRows, EngineMatchesScalarAndExercisesItsCases) {
    for (const PinnedRow& pinned : pinnedRows) {
        SCOPED_TRACE(pinned.what);
        IndexRow got;
        checkRow(fromBits(pinned.xStart), fromBits(pinned.step), fromBits(pinned.ci), pinned.cases, got);
    }
}

// Rows whose every pixel ends alike, apart from column 0.
struct UniformRow {
    const char* what;
    double xStart, step, ci;
    uint32_t cases;
    int32_t column0, others;
};

TEST(PinnedRows, UniformRows) {
    const View& whole = viewTable[7];
    const double wholeStep = viewStep(whole, viewSize);
    const UniformRow rows[] = {
        // Every pixel escapes at its first value: every pair's test fires in every
        // group, and the tail counts back over the snapshots of the last group.
        {"view 7 row 0", whole.xStart, wholeStep, rowImaginary(whole.yStart, wholeStep, 0),
         tailCountsBack | handoverAfterPair0, 1, 1},
        // Inside the main cardioid: every lane runs its whole budget, the tail its last value.
        {"real axis from -0.25", -0.25, 0x1p-12, 0.0, tailLastValue | handoverAfterPair0, iterationBudget,
         iterationBudget},
        // c = -2: m is exactly 4.0 at every value, the fourth included; the rest never escape.
        {"real axis from -2", -2.0, 0x1p-10, 0.0, exactBoundAtSnapshot, 1, iterationBudget},
    };
    for (const UniformRow& row : rows) {
        SCOPED_TRACE(row.what);
        IndexRow got;
        checkRow(row.xStart, row.step, row.ci, row.cases, got);
        EXPECT_EQ(got.index[0], row.column0);
        for (int col = 1; col < viewSize; ++col)
            if (got.index[col] != row.others) {
                ADD_FAILURE() << "col " << col << " want " << row.others << " got " << got.index[col];
                break;
            }
    }
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(magnitudeAt(-2.0, 0.0, k), 4.0) << "value " << k;
}

}  // namespace
