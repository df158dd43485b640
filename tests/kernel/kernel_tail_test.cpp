// The lane tail on hand-over states built by hand: each lane set up as the
// engine leaves it, run alone in every lane and six at a time.
#include <gtest/gtest.h>

#include <bit>

#include "kernel.h"
#include "lane_engine.h"
#include "lane_model.h"

namespace {

double fromBits(uint64_t bits) { return std::bit_cast<double>(bits); }

// Every point of the table lies on this one line, so six of them can share a row.
const double rowCi = fromBits(0x3FD8AD8E6F650F0A);

struct TailCase {
    const char* what;
    uint64_t cr;
    int reach;         // the first value on the bound (0: none within the budget)
    int groupsDone;    // whole groups of four the engine completed on the pixel
    bool midGroup;     // the pixel's pair has run three values of the next group
    int32_t expected;  // the escape index the tail must leave
};

const TailCase tailCases[] = {
    {"refilled in the last group, outside the bound", 0x4004000000000000, 1, 0, false, 1},
    {"refilled in the last group, reaches the bound at value 2399", 0xBFE4209FE5B901EA, 2399, 0, false, 2399},
    {"refilled in the last group, runs its whole budget", 0xBFE42096AEB63EF4, 2401, 0, false, iterationBudget},
    {"mid-group, reached the bound at the group's first value", 0xBFE61759EE88DF37, 37, 9, true, 37},
    {"mid-group, reached the bound at the group's third value", 0xBFE618C2A454DE7E, 39, 9, true, 39},
    {"mid-group, reaches the bound at the group's fourth value", 0xBFE618C3B0C4588A, 40, 9, true, 40},
    {"pair completed its group, goes on to its next value", 0xBFE618C3B0C4588A, 40, 5, false, 40},
    {"budget 0, reached the bound at value 2397", 0xBFE42086AA1784F1, 2397, 599, true, 2397},
    {"budget 0, reached the bound at value 2398", 0xBFE420B30A47C657, 2398, 599, true, 2398},
    {"budget 0, reaches the bound at value 2400", 0xBFE420B6A5B2C655, 2400, 599, true, iterationBudget},
    {"budget 0, would reach the bound only at value 2401", 0xBFE42096AEB63EF4, 2401, 599, true, iterationBudget},
    {"completed 300 groups, runs out of budget", 0xBFE42096AEB63EF4, 2401, 300, false, iterationBudget},
};
constexpr int tailCaseCount = sizeof tailCases / sizeof tailCases[0];

// Sets lane k as the engine hands it over: its values up to the hand-over,
// the snapshots of the group it is in the middle of (else 0.0), its budget.
void setLane(LaneState& s, int k, int32_t column, const TailCase& c, double ci = rowCi) {
    const double cr = fromBits(c.cr);
    double x = cr, y = ci;
    const int used = 4 * c.groupsDone + (c.midGroup ? 3 : 0);
    for (int value = 1; value <= used; ++value) {
        const double xx = x * x, yy = y * y;
        const int inGroup = value - 4 * c.groupsDone;
        if (inGroup >= 1) s.snapshot[inGroup - 1][k] = xx + yy;
        y = (2.0 * y) * x + ci;
        x = (xx - yy) + cr;
    }
    if (!c.midGroup)
        for (int i = 0; i < 3; ++i) s.snapshot[i][k] = 0.0;
    s.x[k] = x;
    s.y[k] = y;
    s.cr[k] = cr;
    s.column[k] = column;
    s.budget[k / 2] = withLaneBudget(s.budget[k / 2], k, freshBudget - used);
}

// A hand-over where every lane is retired, each on a pixel that would write
// at once if it were run, over a row whose entries are all `fill`.
void retiredHandover(LaneState& s, IndexRow& row, int32_t fill) {
    s = LaneState{};
    s.ci = rowCi;
    s.retiredMask = (1u << laneCount) - 1;
    for (int col = 0; col < viewSize; ++col) row.index[col] = fill;
    for (int k = 0; k < laneCount; ++k) setLane(s, k, 590 + k, tailCases[0]);
}

TEST(LaneTail, PinnedPointsReachWhereTheTableSays) {
    for (const TailCase& c : tailCases)
        EXPECT_EQ(firstReach(fromBits(c.cr), rowCi, iterationBudget + 1), c.reach) << c.what;
}

TEST(LaneTail, EachCaseInEveryLane) {
    for (const TailCase& c : tailCases) {
        for (int k = 0; k < laneCount; ++k) {
            SCOPED_TRACE(testing::Message() << c.what << ", lane " << k);
            LaneState s;
            IndexRow row;
            retiredHandover(s, row, iterationBudget);
            row.index[590 + (k ^ 1)] = -7;  // the retired partner's last pixel: final already
            const int32_t column = 100 + 7 * k;
            setLane(s, k, column, c);
            s.retiredMask &= ~(1u << k);
            laneTail(s, row);
            EXPECT_EQ(row.index[column], c.expected);
            if (c.reach <= iterationBudget) {
                EXPECT_EQ(row.index[column], escapeIndex(fromBits(c.cr), rowCi));
            }
            EXPECT_EQ(row.index[590 + (k ^ 1)], -7) << "a retired lane was run";
            for (int col = 0; col < viewSize; ++col) {
                if (col == column || col == 590 + (k ^ 1)) continue;
                ASSERT_EQ(row.index[col], iterationBudget) << "col " << col;
            }
        }
    }
}

TEST(LaneTail, SixLiveLanesAtOnce) {
    // Each lane of a pair must be run from the state the engine left, whatever
    // its partner did before it: six different cases in one hand-over.
    for (int first = 0; first < tailCaseCount; ++first) {
        LaneState s;
        IndexRow row;
        retiredHandover(s, row, iterationBudget);
        s.retiredMask = 0;
        for (int k = 0; k < laneCount; ++k) setLane(s, k, 3 * k, tailCases[(first + k) % tailCaseCount]);
        laneTail(s, row);
        for (int k = 0; k < laneCount; ++k) {
            const TailCase& c = tailCases[(first + k) % tailCaseCount];
            EXPECT_EQ(row.index[3 * k], c.expected) << c.what << ", lane " << k;
        }
    }
}

TEST(LaneTail, ExactlyOnTheBound) {
    // m - 4.0 = +0.0 has its sign bit clear: the pixel has escaped.
    struct Case {
        TailCase lane;
        uint64_t ci;
    };
    const Case cases[] = {
        {{"c = -2, refilled: m is 4.0 at every value", 0xC000000000000000, 1, 0, false, 1}, 0},
        {{"c = -2, mid-group: three snapshots of exactly 4.0", 0xC000000000000000, 1, 0, true, 1}, 0},
        {{"refilled, m exactly 4.0 at value 4", 0x3FCAC950A325DA7D, 4, 0, false, 4}, 0x3FEBB1789B7CC076},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lane.what);
        const double ci = fromBits(c.ci);
        ASSERT_EQ(firstReach(fromBits(c.lane.cr), ci, iterationBudget), c.lane.reach);
        ASSERT_EQ(magnitudeAt(fromBits(c.lane.cr), ci, c.lane.reach), 4.0);
        for (int k = 0; k < laneCount; ++k) {
            LaneState s;
            IndexRow row;
            retiredHandover(s, row, iterationBudget);
            s.ci = ci;
            setLane(s, k, 50, c.lane, ci);
            s.retiredMask &= ~(1u << k);
            laneTail(s, row);
            EXPECT_EQ(row.index[50], c.lane.expected) << "lane " << k;
        }
    }
}

TEST(LaneTail, RetiredLanesAreNeverRun) {
    LaneState s;
    IndexRow row;
    retiredHandover(s, row, 1234);
    laneTail(s, row);
    for (int col = 0; col < viewSize; ++col) ASSERT_EQ(row.index[col], 1234) << "col " << col;
}

}  // namespace
