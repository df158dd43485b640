// The engine's column hand-out order, replayed from a row's escape indices.
#include "lane_model.h"

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace {

// Works out which lane and which groups of four values a row's pixels fall in, and from that which
// hard cases the row covers. planRow replays the hand-out from escape indices such as scalarRow
// yields; rowCases turns plan and indices into a bit mask, and rowCaseName names its bits.
// firstReach and magnitudeAt repeat the scalar iteration where an index says too little, as 2400
// can mean a hit at the last value or none. Groups are rounded up: index 2396 fills 599 of them,
// 2397 to 2400 fill 600.
int groupsFor(int32_t index) { return (index + 3) / 4; }

}  // namespace

void scalarRow(double xStart, double step, double ci, IndexRow& out) {
    for (int col = 0; col < viewSize; ++col) out.index[col] = escapeIndex(columnReal(xStart, step, col), ci);
}

void engineRow(LaneState& lanes, double xStart, double step, double ci, IndexRow& out) {
    computeRowIndices(lanes, out, xStart, step, ci);
}

std::string rowName(double xStart, double step, double ci) {
    // Each pattern takes 18 characters, so the text is 60 long and fits with its terminator.
    char text[80];
    std::snprintf(text, sizeof text, "(0x%016" PRIX64 ", 0x%016" PRIX64 ", 0x%016" PRIX64 ")",
                  std::bit_cast<uint64_t>(xStart), std::bit_cast<uint64_t>(step), std::bit_cast<uint64_t>(ci));
    return text;
}

void planRow(const IndexRow& expected, RowPlan& plan) {
    int32_t column[laneCount];
    int lastGroup[laneCount];
    for (int k = 0; k < laneCount; ++k) {
        column[k] = k;
        // Indices must be at least 1: a 0 gives a last group that has already passed, and the lane
        // would never be refilled.
        lastGroup[k] = groupsFor(expected.index[k]);
        plan.run[k] = {k, 1, lastGroup[k], false};
    }
    int32_t cursor = laneCount - 1;
    uint32_t retired = 0;
    for (int group = 1; retired == 0; ++group) {
        // A lane that finds no column stops the later pairs but not its own partner, which may
        // still retire or end in this group.
        for (int pair = 0; pair < laneCount / 2 && retired == 0; ++pair) {
            for (int k = 2 * pair; k < 2 * pair + 2; ++k) {
                if (lastGroup[k] != group) continue;
                if (++cursor >= viewSize) {
                    retired |= 1u << k;
                    continue;
                }
                column[k] = cursor;
                // The new pixel starts one group later: taken in group 10 with index 5, it runs
                // groups 11 and 12, so its last group is 10 + 2.
                lastGroup[k] = group + groupsFor(expected.index[cursor]);
                plan.run[cursor] = {k, group + 1, lastGroup[k], false};
            }
            if (retired != 0) {
                plan.handoverGroup = group;
                plan.handoverPair = pair;
            }
        }
    }
    plan.retiredMask = retired;
    for (int k = 0; k < laneCount; ++k) {
        plan.laneColumn[k] = column[k];
        // A lane that did not retire holds an unfinished pixel, even if its last group is the
        // hand-over group, because its pair's turn did not come.
        if (!(retired & (1u << k))) plan.run[column[k]].byTail = true;
    }
}

int firstReach(double cr, double ci, int limit) {
    double x = cr;
    double y = ci;
    for (int k = 1; k <= limit; ++k) {
        const double xx = x * x;
        const double yy = y * y;
        // The sign is clear from exactly 4.0 on, since 4.0 - 4.0 is +0.0. For c = 1 the values are
        // 1 and 2, so the result is 2.
        if (!std::signbit((xx + yy) - 4.0)) return k;
        // y goes first because it needs the old x.
        y = (2.0 * y) * x + ci;
        x = (xx - yy) + cr;
    }
    return 0;
}

double magnitudeAt(double cr, double ci, int k) {
    double x = cr;
    double y = ci;
    for (;;) {
        const double xx = x * x;
        const double yy = y * y;
        // Nothing else ends the loop, so k must not start below 1.
        if (--k == 0) return xx + yy;
        y = (2.0 * y) * x + ci;
        x = (xx - yy) + cr;
    }
}

const char* rowCaseName(int bit) {
    static const char* const names[rowCaseCount] = {
        "evenAt2397", "evenAt2398", "evenAt2399", "evenAt2400", "oddAt2397", "oddAt2398", "oddAt2399",
        "oddAt2400", "borrowThenAt2400", "borrowThenEarlier", "evenEscapesAsOddRunsOut",
        "oddEscapesAsEvenRunsOut", "exactBoundAtFourth", "exactBoundAtSnapshot", "handoverAfterPair0",
        "handoverAfterPair1", "handoverAfterPair2", "tailCountsBack", "tailLastValue", "tailAfterEscapedRefill",
        "exactBoundInTail"};
    return bit >= 0 && bit < rowCaseCount ? names[bit] : "?";
}

uint32_t rowCases(const RowPlan& plan, const IndexRow& expected, double xStart, double step, double ci) {
    uint32_t cases = 0;
    cases |= handoverAfterPair0 << plan.handoverPair;

    // The first value on the bound of each column (0: none within the budget).
    int reach[viewSize];
    for (int col = 0; col < viewSize; ++col) {
        const int32_t e = expected.index[col];
        reach[col] = e < iterationBudget ? e : firstReach(columnReal(xStart, step, col), ci, iterationBudget);
    }
    // For each lane, its columns in the order it took them.
    int laneColumns[laneCount][viewSize];
    int taken[laneCount] = {};
    for (int col = 0; col < viewSize; ++col) {
        const int k = plan.run[col].lane;
        // Lanes take columns in rising order, so this walk keeps the order of taking.
        laneColumns[k][taken[k]++] = col;
    }

    for (int k = 0; k < laneCount; ++k) {
        const int n = taken[k];
        if (n < 2 || !plan.run[laneColumns[k][n - 1]].byTail) continue;
        const int previous = reach[laneColumns[k][n - 2]];
        // Starting right after the hand-over group means the refill happened in it. A previous
        // pixel that never reached the bound has 0 here and drops out by the remainder.
        if (plan.run[laneColumns[k][n - 1]].firstGroup == plan.handoverGroup + 1 && previous % 4 != 0)
            cases |= tailAfterEscapedRefill;
    }

    for (int col = 0; col < viewSize; ++col) {
        const ColumnRun& run = plan.run[col];
        const bool odd = run.lane & 1;
        const int r = reach[col];
        const bool laterPair = run.lane / 2 > plan.handoverPair;
        // Values 2397 to 2400 shift by 0 to 3 onto four neighbouring bits.
        if (!run.byTail && r >= iterationBudget - 3)
            cases |= (odd ? oddAt2397 : evenAt2397) << (r - (iterationBudget - 3));
        if (r != 0 && magnitudeAt(columnReal(xStart, step, col), ci, r) == 4.0)
            cases |= run.byTail ? exactBoundInTail : r % 4 == 0 ? exactBoundAtFourth : exactBoundAtSnapshot;
        // The row ended before this pair's turn, so the tail gets a pixel still in its last group.
        // A span of 599 below means a pixel of 600 groups.
        if (run.byTail && laterPair && run.lastGroup == plan.handoverGroup) {
            if (r != 0 && r % 4 != 0) cases |= tailCountsBack;
            if (run.lastGroup - run.firstGroup == iterationBudget / 4 - 1) cases |= tailLastValue;
        }
        if (!odd) continue;

        // The even partner's pixels, looking for one that ran out beside this one.
        const int even = run.lane - 1;
        for (int i = 0; i < taken[even]; ++i) {
            const ColumnRun& partner = plan.run[laneColumns[even][i]];
            if (partner.byTail || groupsFor(expected.index[laneColumns[even][i]]) != iterationBudget / 4)
                continue;
            const int g = partner.lastGroup;
            // The odd pixel must be under way in group g and go on past it; one taken in g starts
            // at g + 1 and does not count.
            if (run.firstGroup <= g && g < run.lastGroup && r != 0)
                cases |= r == iterationBudget ? borrowThenAt2400 : borrowThenEarlier;
            if (!run.byTail && g == run.lastGroup && reach[laneColumns[even][i]] == 0 && r != 0 &&
                groupsFor(r) < iterationBudget / 4)
                cases |= oddEscapesAsEvenRunsOut;
        }
    }
    // An even lane escaping as its odd partner runs out.
    for (int col = 0; col < viewSize; ++col) {
        const ColumnRun& run = plan.run[col];
        // The mirror of the test above: the odd pixel never reached the bound, and the even one
        // did so in the same group.
        if (!(run.lane & 1) || run.byTail || reach[col] != 0) continue;
        const int even = run.lane - 1;
        for (int i = 0; i < taken[even]; ++i) {
            const int partnerCol = laneColumns[even][i];
            const ColumnRun& partner = plan.run[partnerCol];
            if (!partner.byTail && partner.lastGroup == run.lastGroup && reach[partnerCol] != 0 &&
                groupsFor(reach[partnerCol]) < iterationBudget / 4)
                cases |= evenEscapesAsOddRunsOut;
        }
    }
    return cases;
}
