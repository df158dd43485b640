// The engine's hard cases on rows built for them: every entry against the
// scalar escape index, and proof from the lane model (checked against the
// engine's final lane state) that each row exercises what it is pinned for.
// The rows were found by bench/row_search.cpp (the row_search target).
#include <gtest/gtest.h>

#include <bit>

#include "kernel.h"
#include "lane_engine.h"
#include "lane_model.h"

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

struct PinnedRow {
    uint64_t xStart, step, ci;
    uint32_t cases;
    const char* what;
};

const PinnedRow pinnedRows[] = {
    {0xBFE77DFD2E08A50B, 0x3EA52D0E70DB26BB, 0x3FCA9D454A4CA81F,
     oddAt2400 | borrowThenAt2400 | borrowThenEarlier | handoverAfterPair1 | tailCountsBack,
     "col 375 in lane 1 first reaches the bound at its 2400th value, after lane 0 ran out beside it; "
     "hand-over after pair 1 with pair 2 in mid-group"},
    {0xBFF43408B9A84277, 0x3EB429B722B5BDBE, 0x3FDA21BE0843150A,
     borrowThenEarlier | evenEscapesAsOddRunsOut | oddEscapesAsEvenRunsOut | handoverAfterPair0,
     "lanes escaping in the group their partner runs out, both ways round; hand-over after pair 0"},
    {0xBFE41062A0FAB67C, 0x3EB5114E33C2F0F7, 0x3FD8ADDE47ADA417,
     evenAt2398 | evenAt2400 | borrowThenEarlier | handoverAfterPair2,
     "col 160 in lane 0 reaches the bound at value 2398, col 247 in lane 2 at value 2400; hand-over after pair 2"},
    {0xBFE41611C7472A6D, 0x3EBAC2BB7F0B12A4, 0x3FD8C17121D6B23A,
     oddAt2397 | oddAt2398 | oddAt2399 | borrowThenEarlier | handoverAfterPair1,
     "odd lanes at values 2397 (col 565, lane 3), 2398 (col 336, lane 3), 2399 (col 475, lane 1)"},
    {0xBFE3CA6B840A7D79, 0x3EC9F5B74E8B868B, 0x3FD92D5ECD0A6252, tailLastValue | handoverAfterPair0,
     "cols 596-599 never escape and reach the tail in their last group, with budget 0"},
    {0xBFE4028C5780E27F, 0x3ED60B55B229849C, 0x3FD9069D693B4814, evenAt2399 | borrowThenEarlier | handoverAfterPair1,
     "col 394 in lane 2 reaches the bound at value 2399"},
    {0xBFE3DE84CAB008FA, 0x3EA7AA2EF23BE8D3, 0x3FD97612B3B7ED71, evenAt2397 | borrowThenEarlier | handoverAfterPair2,
     "col 574 in lane 2 reaches the bound at value 2397"},
    {0x3FD188D4CD7C4A58, 0x3C90000000000000, 0x0000000000000000,
     exactBoundAtSnapshot | tailCountsBack | handoverAfterPair0,
     "600 consecutive doubles on the real axis; col 301 has m exactly 4.0 at value 18, a second snapshot"},
    {0x3FCAC950A325D827, 0x3C80000000000000, 0x3FEBB1789B7CC076,
     exactBoundAtFourth | exactBoundInTail | tailAfterEscapedRefill | handoverAfterPair2,
     "600 consecutive real parts; m exactly 4.0 at value 4 in the engine (cols 589, 590) and in the "
     "tail (col 598, lane 3), whose lanes were refilled in the hand-over group after pixels of index 5"},
};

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
