// Searches for rows (xStart, step, ci) that exercise the lane engine's hard
// cases, for the pinned table of tests/kernel/kernel_rows_test.cpp. Not a test: run by hand.
//
//   row_search random SEED COUNT    rows of random windows on the boundary
//   row_search exact SEED COUNT     rows of consecutive doubles around a
//                                   point whose m reaches exactly 4.0
//   row_search show XSTART STEP CI  the columns of one row (bit patterns
//                                   in hex) that make its cases
//
// Prints one line per row that exercises any case: the three bit patterns,
// the case mask and the case names. Also checks every row against the engine.
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "kernel.h"
#include "lane_engine.h"
#include "lane_model.h"

namespace {

uint64_t bitsOf(double v) { return std::bit_cast<uint64_t>(v); }

// Evaluates one row and prints it, with all its cases, when it exercises a
// case in `wanted`.
void report(double xStart, double step, double ci, uint32_t wanted) {
    IndexRow expected, got;
    scalarRow(xStart, step, ci, expected);
    LaneState lanes;
    engineRow(lanes, xStart, step, ci, got);
    const std::string name = rowName(xStart, step, ci);
    for (int col = 0; col < viewSize; ++col)
        if (got.index[col] != expected.index[col])
            std::printf("MISMATCH %s col %d want %d got %d\n", name.c_str(), col, expected.index[col], got.index[col]);
    RowPlan plan;
    planRow(expected, plan);
    if (lanes.handoverPair != plan.handoverPair || lanes.retiredMask != plan.retiredMask)
        std::printf("MODEL %s hand-over %d, model %d; retired %02X, model %02X\n", name.c_str(), lanes.handoverPair,
                    plan.handoverPair, lanes.retiredMask, plan.retiredMask);

    const uint32_t cases = rowCases(plan, expected, xStart, step, ci);
    if ((cases & wanted) == 0) return;
    std::printf("ROW 0x%016llX 0x%016llX 0x%016llX %06X", (unsigned long long)bitsOf(xStart),
                (unsigned long long)bitsOf(step), (unsigned long long)bitsOf(ci), cases);
    for (int bit = 0; bit < rowCaseCount; ++bit)
        if (cases & (1u << bit)) std::printf(" %s", rowCaseName(bit));
    std::printf("\n");
    std::fflush(stdout);
}

// Windows on the boundary: a random part of one of the seven small views,
// with a finer step.
void searchRandom(std::mt19937_64& rng, int count) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const uint32_t wanted = ~static_cast<uint32_t>(handoverAfterPair0 | handoverAfterPair1 | handoverAfterPair2);
    for (int i = 0; i < count; ++i) {
        const View& view = viewTable[rng() % 7];
        const double viewStepValue = viewStep(view, viewSize);
        const double step = viewStepValue * std::exp2(-6.0 * unit(rng));
        const double xStart = view.xStart + unit(rng) * (viewSize * viewStepValue - viewSize * step);
        const double ci = view.yStart + unit(rng) * viewSize * viewStepValue;
        report(xStart, step, ci, wanted);
    }
}

// The double halfway between a and b (same sign) by bit pattern.
double midway(double a, double b) {
    const uint64_t ia = bitsOf(a), ib = bitsOf(b);
    return std::bit_cast<double>(ia / 2 + ib / 2 + (ia & ib & 1));
}

// Points where the first value on the bound changes along a line of constant
// ci; at each, the doubles around the change, looking for m exactly 4.0.
void searchExact(std::mt19937_64& rng, int count) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < count; ++i) {
        const double ci = i == 0 ? 0.0 : -1.2 + 2.4 * unit(rng);
        const int points = 2048;
        double prev = 0.05 + 0.6 * unit(rng) / points;
        int prevIndex = escapeIndex(prev, ci);
        for (int p = 1; p < points; ++p) {
            const double cr = prev + 0.6 / points;
            const int index = escapeIndex(cr, ci);
            if (index != prevIndex && std::min(index, prevIndex) < 200) {
                // Narrow down to adjacent doubles lo, hi with "reached by value k" changing.
                const int k = std::min(index, prevIndex);
                double lo = prev, hi = cr;
                const bool loReached = prevIndex <= k;
                for (int step = 0; step < 80 && bitsOf(hi) - bitsOf(lo) > 1; ++step) {
                    const double mid = midway(lo, hi);
                    ((escapeIndex(mid, ci) <= k) == loReached ? lo : hi) = mid;
                }
                // The change at column 300, and at column 597, where the tail takes it.
                const double ulp = std::nextafter(lo, 1.0) - lo;
                for (int at : {300, 597}) {
                    const double xStart = lo - at * ulp;
                    bool exact = false;
                    for (int col = 0; col < viewSize && !exact; ++col) {
                        const double c = columnReal(xStart, ulp, col);
                        const int r = firstReach(c, ci, iterationBudget);
                        exact = r != 0 && magnitudeAt(c, ci, r) == 4.0;
                    }
                    if (exact) report(xStart, ulp, ci, exactBoundAtFourth | exactBoundAtSnapshot | exactBoundInTail);
                }
            }
            prev = cr;
            prevIndex = index;
        }
    }
}

double fromHex(const char* text) { return std::bit_cast<double>(std::strtoull(text, nullptr, 16)); }

void show(double xStart, double step, double ci) {
    IndexRow expected;
    scalarRow(xStart, step, ci, expected);
    RowPlan plan;
    planRow(expected, plan);
    std::printf("hand-over in group %d after pair %d, retired %02X\n", plan.handoverGroup, plan.handoverPair,
                plan.retiredMask);
    for (int col = 0; col < viewSize; ++col) {
        const ColumnRun& run = plan.run[col];
        const double c = columnReal(xStart, step, col);
        const int r = firstReach(c, ci, iterationBudget);
        const bool exact = r != 0 && magnitudeAt(c, ci, r) == 4.0;
        if (r >= iterationBudget - 3 || exact || run.byTail)
            std::printf("col %3d lane %d groups %5d-%5d%s index %4d reach %4d%s\n", col, run.lane, run.firstGroup,
                        run.lastGroup, run.byTail ? " tail" : "", expected.index[col], r, exact ? " exact" : "");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "show") == 0) {
        show(fromHex(argv[2]), fromHex(argv[3]), fromHex(argv[4]));
        return 0;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s random|exact SEED COUNT | show XSTART STEP CI\n", argv[0]);
        return 2;
    }
    std::mt19937_64 rng(std::strtoull(argv[2], nullptr, 10));
    const int count = std::atoi(argv[3]);
    if (std::strcmp(argv[1], "exact") == 0)
        searchExact(rng, count);
    else
        searchRandom(rng, count);
    return 0;
}
